/*
 * Two text converters for output: one shows bytes outside printable ASCII as \xNN and doubles
 * backslashes, the other widens each 8-bit byte into the UTF-8 of the same code point.
 */
#include "Commands.h"

namespace wavpeek::cli {

std::string EscapeForTerminal(std::string_view Text)
{
    static const char Hex[] = "0123456789abcdef";
    std::string Safe;
    Safe.reserve(Text.size());
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte == '\\') {
            Safe += "\\\\";
        } else if (Byte >= 0x20 && Byte <= 0x7E) {
            Safe += C;
        } else {
            Safe += "\\x";
            Safe += Hex[Byte >> 4];
            // For byte 0x1B, Byte >> 4 is 1 and Byte & 15 is 11, giving \x1b.
            Safe += Hex[Byte & 15];
        }
    }
    return Safe;
}

}  // namespace wavpeek::cli

namespace wavpeek::cli {

std::string Latin1ToUtf8(std::string_view Text)
{
    std::string Utf8;
    Utf8.reserve(Text.size());
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte < 0x80) {
            Utf8 += C;
        } else {
            // Byte 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9, the two bytes C3 A9.
            Utf8 += static_cast<char>(0xC0 | (Byte >> 6));
            Utf8 += static_cast<char>(0x80 | (Byte & 0x3F));
        }
    }
    return Utf8;
}

}  // namespace wavpeek::cli
