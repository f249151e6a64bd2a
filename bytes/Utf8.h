#pragma once

// Well-formed UTF-8 as Unicode's table of byte sequences defines it (shortest forms
// only, no surrogates, nothing above U+10FFFF): the one rule that names, chunk texts
// and JSON all follow.

#include <cstddef>
#include <string>
#include <string_view>

namespace wavpeek {

// Length of the well-formed sequence that starts at Text[At], or 0 when the byte there
// does not start one.
inline std::size_t Utf8SequenceLength(std::string_view Text, std::size_t At)
{
    const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[At + I]); };
    const unsigned char Lead = Byte(0);
    if (Lead < 0x80)
        return 1;
    std::size_t Length;
    unsigned char Low = 0x80, High = 0xBF;  // allowed range of the second byte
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
    if (Text.size() - At < Length || Byte(1) < Low || Byte(1) > High)
        return 0;
    for (std::size_t I = 2; I < Length; ++I)
        if (Byte(I) < 0x80 || Byte(I) > 0xBF)
            return 0;
    return Length;
}

inline bool IsValidUtf8(std::string_view Text)
{
    for (std::size_t At = 0; At < Text.size();) {
        const std::size_t Length = Utf8SequenceLength(Text, At);
        if (Length == 0)
            return false;
        At += Length;
    }
    return true;
}

inline constexpr std::string_view Utf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Text with every byte that is not part of a well-formed sequence replaced by U+FFFD,
// one for each byte: the next byte may start a valid sequence.
inline std::string ReplaceInvalidUtf8(std::string_view Text)
{
    std::string Clean;
    Clean.reserve(Text.size());
    for (std::size_t At = 0; At < Text.size();) {
        const std::size_t Length = Utf8SequenceLength(Text, At);
        if (Length == 0) {
            Clean += Utf8Replacement;
            ++At;
        } else {
            Clean.append(Text, At, Length);
            At += Length;
        }
    }
    return Clean;
}

// Appends the code point C (at most U+10FFFF, not a surrogate) in UTF-8.
inline void AppendUtf8(std::string& Out, char32_t C)
{
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

}  // namespace wavpeek
