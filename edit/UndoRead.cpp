// An undo script read back, and a file matched against it as the script would match it,
// so that the next run settles what a run cut off left.
#include "Cksum.h"
#include "Descriptor.h"
#include "UndoText.h"

#include <charconv>
#include <sys/stat.h>

namespace wavpeek::edit {

namespace {

// Accepts only a whole, non-empty decimal field. from_chars on an unsigned type takes no sign and
// reports overflow, so "12x", "-1" and anything above 2^64-1 all fail.
bool Number(std::string_view Text, std::uint64_t& Value)
{
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size() && !Text.empty();
}

// Bytes is cleared first, and an odd length fails. Each pair is read as base 16 in either case, so
// "0aFF" gives {0x0a, 0xff}, and an empty field gives no bytes and succeeds.
bool FromHex(std::string_view Text, TBytes& Bytes)
{
    if (Text.size() % 2 != 0)
        return false;
    Bytes.clear();
    for (std::size_t I = 0; I < Text.size(); I += 2) {
        unsigned Value = 0;
        const auto [End, Error] = std::from_chars(Text.data() + I, Text.data() + I + 2, Value, 16);
        if (Error != std::errc() || End != Text.data() + I + 2)
            return false;
        Bytes.push_back(static_cast<std::uint8_t>(Value));
    }
    return true;
}

// The space-separated fields of Line after its first two characters.
template <std::size_t N>
void Split(std::string_view Rest, std::string_view (&Fields)[N])
{
    // Each field takes text up to the next space. Missing fields are left empty, and text after
    // the Nth field is dropped; for example, "1 2" with N = 3 gives "1", "2", "".
    for (std::string_view& Field : Fields) {
        // find returns npos when there is no space, and min turns that into the whole rest.
        const std::size_t Space = std::min(Rest.find(' '), Rest.size());
        Field = Rest.substr(0, Space);
        Rest = Rest.substr(std::min(Space + 1, Rest.size()));
    }
}

// Returns false only for a line that claims to be a record line but does not parse, which rejects
// the whole script. Lines it does not know are skipped.
bool ReadLine(std::string_view Line, TUndoRecord& Record, bool& HaveLength)
{
    // HaveLength follows the last length line, so a later bad one also fails the script.
    if (Line.starts_with("length="))
        return HaveLength = Number(Line.substr(7), Record.Length);
    if (Line.starts_with("old=")) {
        std::uint64_t Old = 0;
        // An "old=" line with nothing after it leaves OldLength unset.
        if (Line.size() > 4 && !Number(Line.substr(4), Old))
            return false;
        if (Line.size() > 4)
            Record.OldLength = Old;
        return true;
    }
    if (Line.starts_with("c ") || Line.starts_with("a ")) {
        std::string_view Fields[3];
        Split(Line.substr(2), Fields);
        TPrint Print;
        std::uint64_t Sum = 0;
        Print.Appended = Line[0] == 'a';
        // A sum above 32 bits fails rather than being cut down.
        if (!Number(Fields[0], Print.Offset) || !Number(Fields[1], Print.Length) || !Number(Fields[2], Sum) ||
            Sum > 0xFFFFFFFFu)
            return false;
        Print.Sum = static_cast<std::uint32_t>(Sum);
        Record.Prints.push_back(Print);
        return true;
    }
    // Lines starting "p()" are not patch lines and are skipped like any other unknown line.
    if (!Line.starts_with("p ") || Line.starts_with("p()"))
        return true;
    // p OFFSET COUNT NEW OLD 'OCTAL'
    std::string_view Fields[5];
    Split(Line.substr(2), Fields);
    TPatch Patch;
    std::uint64_t Count = 0;
    // New and Old must each hold exactly COUNT bytes; the octal field is never read.
    if (!Number(Fields[0], Patch.Offset) || !Number(Fields[1], Count) || !FromHex(Fields[2], Patch.New) ||
        !FromHex(Fields[3], Patch.Old) || Patch.New.size() != Count || Patch.Old.size() != Count)
        return false;
    Record.Patches.push_back(std::move(Patch));
    return true;
}

// Reads in 64 KiB blocks at Offset. A short read, as when the file is now shorter, gives none,
// which compares unequal to every sum in MatchUndo.
std::optional<std::uint32_t> SumOf(int Fd, std::uint64_t Offset, std::uint64_t Length)
{
    TCksum Sum;
    std::uint8_t Buffer[1 << 16];
    for (std::uint64_t Done = 0; Done < Length;) {
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof Buffer, Length - Done));
        if (ReadFullyAt(Fd, Buffer, Count, Offset + Done).Done != Count)
            return std::nullopt;
        Sum.Add(Buffer, Count);
        Done += Count;
    }
    return Sum.Value();
}

}  // namespace

// The start and end markers must both be present, so a script cut short is refused. A length line
// and at least one patch are required.
std::optional<TUndoRecord> ReadUndoScript(std::string_view Script)
{
    if (!Script.starts_with(UndoStart) || !Script.ends_with(UndoEnd))
        return std::nullopt;
    TUndoRecord Record;
    bool HaveLength = false;
    for (std::size_t At = 0; At < Script.size();) {
        const std::size_t End = std::min(Script.find('\n', At), Script.size());
        if (!ReadLine(Script.substr(At, End - At), Record, HaveLength))
            return std::nullopt;
        // The last line ends in '\n', so At lands on the size and no empty line follows it.
        At = End + 1;
    }
    if (!HaveLength || Record.Patches.empty())
        return std::nullopt;
    return Record;
}

// Anything but a regular file is Other.
TUndoMatch MatchUndo(int Fd, const TUndoRecord& Record)
{
    struct stat Info {};
    if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode))
        return TUndoMatch::Other;
    const auto Size = static_cast<std::uint64_t>(Info.st_size);
    // The size must be the new length, or, when the change appended, at least the old length and
    // below the new one.
    const bool Whole = Size == Record.Length;
    if (!Whole && !(Record.OldLength && Size >= *Record.OldLength && Size < Record.Length))
        return TUndoMatch::Other;
    // Appended prints are checked only at the full length, where all their bytes exist.
    for (const TPrint& Print : Record.Prints)
        if ((Whole || !Print.Appended) && SumOf(Fd, Print.Offset, Print.Length) != Print.Sum)
            return TUndoMatch::Other;
    bool AllNew = Whole;
    for (const TPatch& Patch : Record.Patches) {
        TBytes Now(Patch.New.size());
        if (ReadFullyAt(Fd, Now.data(), Now.size(), Patch.Offset).Done != Now.size())
            return TUndoMatch::Other;
        // Each patch must read as Old, or as New only at the full length. A partly appended file
        // with any New patch is Other.
        if (Now != Patch.Old && !(Whole && Now == Patch.New))
            return TUndoMatch::Other;
        // Changed needs the full length and every patch New. For example, a whole file with one
        // patch New and one Old is Between.
        AllNew = AllNew && Now == Patch.New;
    }
    return AllNew ? TUndoMatch::Changed : TUndoMatch::Between;
}

}  // namespace wavpeek::edit
