#pragma once

#include <string>

namespace wavpeek {

// Path with every symbolic link in its last part followed, so that the file a link
// points to is replaced and the link stays. A link in a sticky folder that others may
// write (/tmp) is followed only where the caller or the folder's owner owns it, as the
// kernel's protected_symlinks rule has it, and whether or not that rule is on: a link
// planted there by another user would otherwise have root replace any file. Error is
// then EACCES, or ELOOP after too many hops; 0 otherwise.
std::string FollowLinks(std::string Path, int& Error);

}  // namespace wavpeek
