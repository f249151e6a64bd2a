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

// A stretch of the file the undo checks by its POSIX cksum before it writes anything.
struct TPrint {
    std::uint64_t Offset = 0, Length = 0;
    std::uint32_t Sum = 0;
    bool Appended = false;  // bytes the change appended: checked only while all are there
};

// What an undo script knows of the file it was made for.
struct TUndoRecord {
    std::uint64_t Length = 0;                // the file's length after the change
    std::optional<std::uint64_t> OldLength;  // before it, when the change appended bytes
    std::vector<TPatch> Patches;             // within the old length
    std::vector<TPrint> Prints;              // what the change left alone, and what it appended
};

// A POSIX shell script that writes the Old bytes of Record's patches back into the file
// named FileName, which it finds beside itself unless given another name as its
// argument, and cuts what the change appended. Before it writes anything it checks that
// the file is a regular file Length bytes long (or, when the change appended bytes,
// between the old and new lengths with none of its header bytes written yet), whose
// bytes at each patch are the New ones (or the Old ones, put back already), and whose
// printed stretches have their cksum; otherwise it refuses ("... it is another file now;
// nothing was changed") with a non-zero exit, changing nothing; a file that is gone is
// not made again.
std::string UndoScript(const std::string& FileName, const TUndoRecord& Record);

// How the file open on Fd stands to Record: another file, the file the change left, or
// one between the old and the new that putting back the Old bytes settles (the old file
// itself among them).
enum class TUndoMatch { Other, Changed, Between };
TUndoMatch MatchUndo(int Fd, const TUndoRecord& Record);

// Throws EFCreateError naming Name and Reason when anything, even a dangling link, has
// that name.
void RefuseExisting(const std::string& Name, const std::string& Reason);

// Writes Script as FILENAME.wavpeek-undo, never over anything of that name (Earlier says
// what an existing one may undo: "repair", "change"), whole and on the disk before it
// returns its name: with FILE's (open on Fd) permission bits at most and FILE's group,
// the group's bits only where that group could be kept. Throws EFCreateError, leaving
// no undo file, when it cannot be written whole.
std::string WriteUndoFile(const std::string& FileName, const std::string& Script, std::string_view Earlier, int Fd);

// What a script UndoScript wrote says, read back; none when Script is not one.
std::optional<TUndoRecord> ReadUndoScript(std::string_view Script);

// Text as one word for a POSIX shell, in printable characters only, so that it can be
// shown on a terminal and pasted: unquoted when nothing in it is special, in single
// quotes when it is printable, else built by printf from octal escapes. A name that
// begins with '-' gets "./" first, so that no command takes it for an option.
std::string ShellWord(const std::string& Text);

}  // namespace wavpeek::edit
