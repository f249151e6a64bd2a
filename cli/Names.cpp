/*
 * Escapes and checks byte strings for terminal and JSON output. SequenceLength is the single UTF-8
 * decoder: EscapeName keeps the sequences it accepts except control characters, IsValidUtf8 needs
 * one at every position, and ReplaceInvalidUtf8 puts U+FFFD for each byte it rejects. PutFileName
 * combines the last two with HexBytes, so JSON gets valid text as well as the exact bytes.
 */
#include "Names.h"

#include <cstdint>

namespace wavpeek::cli {

namespace {

constexpr char Hex[] = "0123456789abcdef";

void AppendHexEscape(std::string& Out, unsigned char Byte)
{
    Out += "\\x";
    Out += Hex[Byte >> 4];
    Out += Hex[Byte & 15];
}

// Length of the well-formed UTF-8 sequence that starts at Text[At], or 0 when the
// byte there does not start one (the ranges of Unicode's table of well-formed
// byte sequences).
std::size_t SequenceLength(std::string_view Text, std::size_t At)
{
    const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[At + I]); };
    const unsigned char Lead = Byte(0);
    if (Lead < 0x80)
        return 1;
    std::size_t Length;
    unsigned char Low = 0x80, High = 0xBF;  // allowed range of the second byte
    // Leads C0 and C1 could only encode code points below 0x80, which would be overlong forms, so
    // they are rejected.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        if (Lead == 0xE0)
            Low = 0xA0;  // no overlong forms
        else if (Lead == 0xED)
            High = 0x9F;  // no surrogates
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        if (Lead == 0xF0)
            Low = 0x90;
        else if (Lead == 0xF4)
            High = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The remaining length is checked before any continuation byte is read, so a sequence cut off
    // at the end of Text is rejected, not read past. For example, E0 80 80 fails because its
    // second byte is below 0xA0.
    if (Text.size() - At < Length || Byte(1) < Low || Byte(1) > High)
        return 0;
    for (std::size_t I = 2; I < Length; ++I)
        if (Byte(I) < 0x80 || Byte(I) > 0xBF)
            return 0;
    return Length;
}

}  // namespace

std::string EscapeForTerminal(std::string_view Text)
{
    std::string Safe;
    Safe.reserve(Text.size());
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte == '\\')
            Safe += "\\\\";
        else if (Byte >= 0x20 && Byte <= 0x7E)
            Safe += C;
        else
            AppendHexEscape(Safe, Byte);
    }
    return Safe;
}

std::string EscapeName(std::string_view Name)
{
    std::string Safe;
    Safe.reserve(Name.size());
    for (std::size_t At = 0; At < Name.size();) {
        const std::size_t Length = SequenceLength(Name, At);
        const auto Lead = static_cast<unsigned char>(Name[At]);
        // U+0080..U+009F, the C1 controls, some terminals obey as readily as C0 ones.
        const bool C1 = Length == 2 && Lead == 0xC2 && static_cast<unsigned char>(Name[At + 1]) < 0xA0;
        if (Length == 1 && Lead == '\\') {
            Safe += "\\\\";
        } else if (Length == 1 && Lead >= 0x20 && Lead != 0x7F) {
            Safe += Name[At];
        } else if (Length > 1 && !C1) {
            Safe.append(Name, At, Length);
        } else {
            // Invalid bytes go one at a time: the next may start a valid sequence.
            const std::size_t Count = C1 ? 2 : 1;
            for (std::size_t I = 0; I < Count; ++I)
                AppendHexEscape(Safe, static_cast<unsigned char>(Name[At + I]));
            At += Count;
            continue;
        }
        At += Length;
    }
    return Safe;
}

bool IsValidUtf8(std::string_view Text)
{
    for (std::size_t At = 0; At < Text.size();) {
        const std::size_t Length = SequenceLength(Text, At);
        if (Length == 0)
            return false;
        At += Length;
    }
    return true;
}

std::string ReplaceInvalidUtf8(std::string_view Text)
{
    std::string Clean;
    Clean.reserve(Text.size());
    for (std::size_t At = 0; At < Text.size();) {
        const std::size_t Length = SequenceLength(Text, At);
        if (Length == 0) {
            // One U+FFFD per rejected byte: "a\xFF\xFEb" becomes a, two U+FFFD, then b.
            Clean += "\xEF\xBF\xBD";
            ++At;
        } else {
            Clean.append(Text, At, Length);
            At += Length;
        }
    }
    return Clean;
}

std::string HexBytes(std::string_view Bytes)
{
    std::string Text;
    Text.reserve(2 * Bytes.size());
    for (const char C : Bytes) {
        const auto Byte = static_cast<unsigned char>(C);
        Text += Hex[Byte >> 4];
        Text += Hex[Byte & 15];
    }
    return Text;
}

std::string Latin1ToUtf8(std::string_view Text)
{
    std::string Utf8;
    Utf8.reserve(Text.size());
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte < 0x80) {
            Utf8 += C;
        } else {
            Utf8 += static_cast<char>(0xC0 | (Byte >> 6));
            Utf8 += static_cast<char>(0x80 | (Byte & 0x3F));
        }
    }
    return Utf8;
}

void PutFileName(nlohmann::ordered_json& Object, std::string_view Name)
{
    if (IsValidUtf8(Name)) {
        Object["file"] = Name;
    } else {
        Object["file"] = ReplaceInvalidUtf8(Name);
        // Present only for names that are not valid UTF-8, so its presence tells a script that
        // "file" lost bytes.
        Object["file_bytes"] = HexBytes(Name);
    }
}

}  // namespace wavpeek::cli
