#pragma once

#include <sys/stat.h>

namespace wavpeek {

// Gives the new file New what it can keep of the old one, Old with details OldInfo: its
// group where the writer belongs to it, its permission bits, its access control list and
// its other extended attributes (user.*, and those of other namespaces the writer may
// set); its owner too where the writer may give files away (root, CAP_CHOWN). Best effort: what the system refuses is
// left out, but the group never gets more than the old file gave it.
void CopyAttributes(int Old, const struct stat& OldInfo, int New);

}  // namespace wavpeek
