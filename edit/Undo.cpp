// The undo script: checks that the file is the one the change left before it writes,
// so that it never relabels another recording with old header bytes.
#include "Undo.h"

#include <charconv>
#include <cstdio>

namespace wavpeek::edit {

namespace {

constexpr std::string_view Start = "#!/bin/sh\n# Written by wavpeek-cli ";
// Its last lines: a script cut short (a power cut before it reached the disk) is not read.
constexpr std::string_view End =
    "}\n"
    "pass=check\n"
    "patches\n"
    "pass=write todo=\n"
    "patches\n"
    "[ -n \"$todo\" ] || echo 'wavpeek-cli undo: the file has its old bytes already; nothing to do' >&2\n";

std::string Hex(const TBytes& Bytes)
{
    std::string Text;
    for (const std::uint8_t Byte : Bytes) {
        char Digits[4];
        std::snprintf(Digits, sizeof Digits, "%02x", Byte);
        Text += Digits;
    }
    return Text;
}

std::string Octal(const TBytes& Bytes)
{
    std::string Text;
    for (const std::uint8_t Byte : Bytes) {
        char Digits[8];
        std::snprintf(Digits, sizeof Digits, "\\%03o", Byte);
        Text += Digits;
    }
    return Text;
}

std::string SingleQuoted(const std::string& Text)
{
    std::string Quoted = "'";
    for (const char C : Text)
        Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Quoted + "'";
}

// Printable, and shown by a terminal as it is: ASCII from space to '~', and UTF-8
// sequences above it that are not C1 controls.
bool Printable(const std::string& Text)
{
    for (std::size_t I = 0; I < Text.size();) {
        const auto Byte = static_cast<unsigned char>(Text[I]);
        if (Byte < 0x80) {
            if (Byte < 0x20 || Byte == 0x7F)
                return false;
            ++I;
            continue;
        }
        const std::size_t Length = Byte >= 0xF0 && Byte <= 0xF4 ? 4 : Byte >= 0xE0 ? 3 : Byte >= 0xC2 ? 2 : 0;
        if (Length == 0 || I + Length > Text.size() || (Byte == 0xC2 && static_cast<unsigned char>(Text[I + 1]) < 0xA0))
            return false;
        for (std::size_t K = 1; K < Length; ++K)
            if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80)
                return false;
        I += Length;
    }
    return true;
}

bool Number(std::string_view Text, std::uint64_t& Value)
{
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size() && !Text.empty();
}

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

}  // namespace

std::string ShellWord(const std::string& Text)
{
    const std::string Word = Text.starts_with('-') ? "./" + Text : Text;
    const bool Plain = !Word.empty() && Word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_@%+=:,./-") == std::string::npos;
    if (Plain)
        return Word;
    if (Printable(Word))
        return SingleQuoted(Word);
    // Command substitution drops trailing newlines; the caller's names end otherwise.
    std::string Format;
    for (const char C : Word) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte >= 0x20 && Byte < 0x7F && C != '\\' && C != '%' && C != '\'')
            Format += C;
        else
            Format += Octal({Byte});
    }
    return "\"$(printf '" + Format + "')\"";
}

std::string UndoScript(const std::string& FileName, const std::vector<TPatch>& Patches, std::uint64_t Length)
{
    const auto Slash = FileName.rfind('/');
    const std::string Base = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
    std::string Script(Start);
    Script +=
        "before it changed the file beside this one in place.\n"
        "# Puts back the bytes it replaced:  sh THIS-SCRIPT [FILE]\n"
        "# Writes nothing unless FILE is as that change left it: its length, and the bytes\n"
        "# written at each offset (or the old ones, put back already).\n"
        "set -e\n"
        "if [ $# -gt 0 ]; then\n"
        "    f=$1\n"
        "else\n"
        "    d=$(dirname -- \"$0\"; echo .)\n"
        "    f=${d%??}/" +
        SingleQuoted(Base) +
        "\n"
        "fi\n"
        "refuse() {\n"
        "    echo \"wavpeek-cli undo: $1; nothing was changed\" >&2\n"
        "    exit 1\n"
        "}\n"
        "[ -f \"$f\" ] || refuse 'the file is not there, or is not a regular file'\n"
        "length=" +
        std::to_string(Length) +
        "\n"
        "[ $(wc -c < \"$f\") = $length ] || refuse \"the file is not $length bytes long: it is another file now\"\n"
        "# p OFFSET COUNT NEW OLD OLD-AS-OCTAL\n"
        "p() {\n"
        "    b=$(dd if=\"$f\" bs=1 skip=\"$1\" count=\"$2\" 2>/dev/null | od -An -v -tx1 | tr -d ' \\n')\n"
        "    if [ \"$pass\" = check ]; then\n"
        "        [ \"$b\" = \"$3\" ] || [ \"$b\" = \"$4\" ] ||\n"
        "            refuse \"the bytes at offset $1 are not those written there: it is another file now\"\n"
        "    elif [ \"$b\" = \"$3\" ]; then\n"
        "        todo=1\n"
        "        printf \"$5\" | dd of=\"$f\" bs=1 seek=\"$1\" conv=notrunc 2>/dev/null\n"
        "    fi\n"
        "}\n"
        "patches() {\n";
    for (const TPatch& Patch : Patches)
        Script += "p " + std::to_string(Patch.Offset) + " " + std::to_string(Patch.New.size()) + " " + Hex(Patch.New) +
                  " " + Hex(Patch.Old) + " '" + Octal(Patch.Old) + "'\n";
    return Script.append(End);
}

std::optional<TUndoRecord> ReadUndoScript(std::string_view Script)
{
    if (!Script.starts_with(Start) || !Script.ends_with(End))
        return std::nullopt;
    TUndoRecord Record;
    bool HaveLength = false;
    for (std::size_t At = 0; At < Script.size();) {
        const std::size_t End = std::min(Script.find('\n', At), Script.size());
        const std::string_view Line = Script.substr(At, End - At);
        At = End + 1;
        if (Line.starts_with("length="))
            HaveLength = Number(Line.substr(7), Record.Length);
        if (!Line.starts_with("p ") || Line.starts_with("p()"))
            continue;
        // p OFFSET COUNT NEW OLD 'OCTAL'
        std::string_view Fields[5];
        std::string_view Rest = Line.substr(2);
        for (std::string_view& Field : Fields) {
            const std::size_t Space = std::min(Rest.find(' '), Rest.size());
            Field = Rest.substr(0, Space);
            Rest = Rest.substr(std::min(Space + 1, Rest.size()));
        }
        TPatch Patch;
        std::uint64_t Count = 0;
        if (!Number(Fields[0], Patch.Offset) || !Number(Fields[1], Count) || !FromHex(Fields[2], Patch.New) ||
            !FromHex(Fields[3], Patch.Old) || Patch.New.size() != Count || Patch.Old.size() != Count)
            return std::nullopt;
        Record.Patches.push_back(std::move(Patch));
    }
    if (!HaveLength || Record.Patches.empty())
        return std::nullopt;
    return Record;
}

}  // namespace wavpeek::edit
