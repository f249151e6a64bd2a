// The undo script: checks that the file is the one the change left before it writes,
// so that it never relabels another recording with old header bytes.
#include "Undo.h"
#include "UndoText.h"

#include <charconv>
#include <cstdio>

namespace wavpeek::edit {

namespace {

// Two lowercase hex digits per byte with no separator, e.g. 1f a0 gives "1fa0". This is the form
// the script's p gets from od -tx1 with spaces and newlines removed.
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

// A backslash and three octal digits per byte, e.g. 0a gives \012, which the script's printf turns
// back into the byte. The fixed width keeps each escape to one byte.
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

// Each quote closes the quoting, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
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
        // Lead byte to sequence length: F0–F4 start four bytes, other bytes from E0 three, and
        // C2–DF two. Bytes 80–C1, which are continuation bytes and overlong leads, get none and
        // fail.
        const std::size_t Length = Byte >= 0xF0 && Byte <= 0xF4 ? 4 : Byte >= 0xE0 ? 3 : Byte >= 0xC2 ? 2 : 0;
        // The length check comes first, so Text[I + 1] exists. C2 followed by a byte below A0
        // encodes U+0080–U+009F, the C1 controls.
        if (Length == 0 || I + Length > Text.size() || (Byte == 0xC2 && static_cast<unsigned char>(Text[I + 1]) < 0xA0))
            return false;
        // Each following byte must have the form 10xxxxxx.
        for (std::size_t K = 1; K < Length; ++K)
            if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80)
                return false;
        I += Length;
    }
    return true;
}

}  // namespace

std::string ShellWord(const std::string& Text)
{
    // A leading dash gets ./ in front so a command does not take the name for an option.
    const std::string Word = Text.starts_with('-') ? "./" + Text : Text;
    // Only these characters pass unquoted. An empty word is not plain and becomes ''.
    const bool Plain = !Word.empty() && Word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_@%+=:,./-") == std::string::npos;
    if (Plain)
        return Word;
    if (Printable(Word))
        return SingleQuoted(Word);
    // Command substitution drops trailing newlines; the caller's names end otherwise.
    std::string Format;
    // Each byte outside printable ASCII, and also backslash, percent and quote, becomes an octal
    // escape for printf, e.g. a newline becomes \012. The double quotes around the substitution
    // stop word splitting.
    for (const char C : Word) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte >= 0x20 && Byte < 0x7F && C != '\\' && C != '%' && C != '\'')
            Format += C;
        else
            Format += Octal({Byte});
    }
    return "\"$(printf '" + Format + "')\"";
}

std::string UndoScript(const std::string& FileName, const TUndoRecord& Record)
{
    const auto Slash = FileName.rfind('/');
    const std::string Base = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
    std::string Script(UndoStart);
    Script += "before it changed the file beside this one in place.\n"
              "# Puts back the bytes it replaced:  sh THIS-SCRIPT [FILE]\n"
              "# Writes nothing unless FILE is as that change left it, or as it left it when it was\n"
              "# cut off: its length; the bytes written at each offset (or the old ones, put back\n"
              "# already); the POSIX cksum of what it appended and of the first and last KiB of\n"
              "# the largest stretch it left alone (the samples).\n"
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
              "# r OFFSET COUNT: the file's bytes, in 4 KiB blocks where they line up\n"
              "r() {\n"
              "    e=$(($1 + $2)) a=$((($1 + 4095) / 4096 * 4096)) z=$((($1 + $2) / 4096 * 4096))\n"
              "    if [ $a -ge $z ]; then\n"
              "        dd if=\"$f\" bs=1 skip=\"$1\" count=\"$2\" 2>/dev/null\n"
              "    else\n"
              "        dd if=\"$f\" bs=1 skip=\"$1\" count=$((a - $1)) 2>/dev/null\n"
              "        dd if=\"$f\" bs=4096 skip=$((a / 4096)) count=$(((z - a) / 4096)) 2>/dev/null\n"
              "        dd if=\"$f\" bs=1 skip=$z count=$((e - z)) 2>/dev/null\n"
              "    fi\n"
              "}\n"
              "# c OFFSET COUNT CKSUM: bytes the change left alone; a: bytes it appended\n"
              "c() {\n"
              "    [ \"$pass\" = check ] || return 0\n"
              "    [ \"$(r \"$1\" \"$2\" | cksum)\" = \"$3 $2\" ] ||\n"
              "        refuse \"the bytes from offset $1 are not those the change left: it is another file now\"\n"
              "}\n"
              "a() {\n"
              "    [ -z \"$whole\" ] || c \"$@\"\n"
              "}\n"
              "# p OFFSET COUNT NEW OLD OLD-AS-OCTAL\n"
              "p() {\n"
              "    b=$(dd if=\"$f\" bs=1 skip=\"$1\" count=\"$2\" 2>/dev/null | od -An -v -tx1 | tr -d ' \\n')\n"
              "    if [ \"$pass\" = check ]; then\n"
              "        [ \"$b\" = \"$4\" ] || { [ -n \"$whole\" ] && [ \"$b\" = \"$3\" ]; } ||\n"
              "            refuse \"the bytes at offset $1 are not those written there: it is another file now\"\n"
              "    elif [ \"$b\" = \"$3\" ]; then\n"
              "        todo=1\n"
              "        printf \"$5\" | dd of=\"$f\" bs=1 seek=\"$1\" conv=notrunc 2>/dev/null\n"
              "    fi\n"
              "}\n"
              "undo() {\n"
              "    [ -f \"$f\" ] || refuse 'the file is not there, or is not a regular file'\n"
              "    n=$(($(wc -c < \"$f\")))\n"
              "    if [ \"$n\" = \"$length\" ]; then\n"
              "        whole=1\n"
              "    elif [ -n \"$old\" ] && [ \"$n\" -ge \"$old\" ] && [ \"$n\" -lt \"$length\" ]; then\n"
              "        whole=\n"
              "    else\n"
              "        refuse \"the file is not $length bytes long: it is another file now\"\n"
              "    fi\n"
              "    pass=check\n"
              "    patches\n"
              "    pass=write todo=\n"
              "    patches\n"
              "    if [ -n \"$old\" ] && [ \"$n\" -gt \"$old\" ]; then\n"
              "        todo=1\n"
              "        dd if=/dev/null of=\"$f\" bs=1 seek=\"$old\" 2>/dev/null\n"
              "    fi\n"
              "    [ -n \"$todo\" ] || echo 'wavpeek-cli undo: the file has its old bytes already; nothing to do' >&2\n"
              "}\n";
    Script += UndoSection(Record);
    return Script.append(UndoEnd);
}

std::string UndoSection(const TUndoRecord& Record)
{
    // An empty old makes the script's [ -n "$old" ] tests fail. Then only a file of exactly length
    // bytes is accepted, and nothing is cut.
    std::string Text = "length=" + std::to_string(Record.Length) +
                       "\nold=" + (Record.OldLength ? std::to_string(*Record.OldLength) : std::string()) +
                       "\npatches() {\n";
    // Prints of appended bytes become a lines, checked only when the file has its whole new
    // length; the rest become c lines.
    for (const TPrint& Print : Record.Prints)
        Text += std::string(Print.Appended ? "a " : "c ") + std::to_string(Print.Offset) + " " +
                std::to_string(Print.Length) + " " + std::to_string(Print.Sum) + "\n";
    // Example: offset 40, New 01 02 and Old 00 ff give p 40 2 0102 00ff '\000\377'. The count is
    // New's size.
    for (const TPatch& Patch : Record.Patches)
        Text += "p " + std::to_string(Patch.Offset) + " " + std::to_string(Patch.New.size()) + " " + Hex(Patch.New) +
                " " + Hex(Patch.Old) + " '" + Octal(Patch.Old) + "'\n";
    return Text;
}

}  // namespace wavpeek::edit
