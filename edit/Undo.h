#pragma once

// The script that puts back the bytes an in-place change replaced, for any command that
// patches a file where it lies; and reading such a script back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::edit {

using TBytes = std::vector<std::uint8_t>;

// A stretch of a file rewritten in place: the bytes there before, and those written.
struct TPatch {
    std::uint64_t Offset = 0;
    TBytes Old, New;
};

// A POSIX shell script that writes the Old bytes of Patches back into the file named
// FileName, which it finds beside itself unless given another name as its argument.
// Before it writes anything it checks that the file is a regular file Length bytes long
// whose bytes at each patch are the New ones (or the Old ones, put back already), and
// otherwise refuses with a message and a non-zero exit, changing nothing; a file that
// is gone is not made again.
std::string UndoScript(const std::string& FileName, const std::vector<TPatch>& Patches, std::uint64_t Length);

// Throws EFCreateError naming Name and Reason when anything, even a dangling link, has
// that name.
void RefuseExisting(const std::string& Name, const std::string& Reason);

// Writes Script as FILENAME.wavpeek-undo, never over anything of that name (Earlier says
// what an existing one may undo: "repair", "change"); returns its name. Throws
// EFCreateError, leaving no undo file, when it cannot be written whole.
std::string WriteUndoFile(const std::string& FileName, const std::string& Script, std::string_view Earlier);

// What a script UndoScript wrote says, read back; none when Script is not one.
struct TUndoRecord {
    std::uint64_t Length = 0;
    std::vector<TPatch> Patches;
};
std::optional<TUndoRecord> ReadUndoScript(std::string_view Script);

// Text as one word for a POSIX shell, in printable characters only, so that it can be
// shown on a terminal and pasted: unquoted when nothing in it is special, in single
// quotes when it is printable, else built by printf from octal escapes. A name that
// begins with '-' gets "./" first, so that no command takes it for an option.
std::string ShellWord(const std::string& Text);

}  // namespace wavpeek::edit
