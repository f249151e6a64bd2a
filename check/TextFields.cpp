#include "TextFields.h"

#include <algorithm>

namespace wavpeek::check {

namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf8(std::string& Out, char32_t C)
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

// The code point of the UTF-8 sequence at the start of Bytes and its length; a length
// of 0 when the sequence is not valid (overlong, a surrogate, beyond U+10FFFF or cut).
std::pair<char32_t, std::size_t> NextUtf8(TByteSpan Bytes)
{
    const std::uint8_t Lead = Bytes[0];
    if (Lead < 0x80)
        return {Lead, 1};
    std::size_t Length = 0;
    char32_t C = 0;
    char32_t Min = 0;
    if ((Lead & 0xE0) == 0xC0) {
        Length = 2, C = Lead & 0x1F, Min = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
        Length = 3, C = Lead & 0x0F, Min = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
        Length = 4, C = Lead & 0x07, Min = 0x10000;
    } else {
        return {0, 0};
    }
    if (Bytes.size() < Length)
        return {0, 0};
    for (std::size_t I = 1; I < Length; ++I) {
        if ((Bytes[I] & 0xC0) != 0x80)
            return {0, 0};
        C = (C << 6) | (Bytes[I] & 0x3F);
    }
    if (C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
        return {0, 0};
    return {C, Length};
}

// Decodes UTF-8 up to the first zero or TextLimit characters. Strict stops with no
// result at an invalid sequence; otherwise it becomes U+FFFD and the next byte is read.
std::optional<TText> DecodeUtf8(TByteSpan Bytes, bool Strict)
{
    Bytes = BeforeZero(Bytes);
    TText Text;
    Text.Utf8 = true;
    std::size_t At = 0;
    for (std::size_t Count = 0; At < Bytes.size(); ++Count) {
        if (Count == TextLimit) {
            Text.Cut = true;
            break;
        }
        const auto [C, Length] = NextUtf8(Bytes.subspan(At));
        if (Length == 0 && Strict)
            return std::nullopt;
        AppendUtf8(Text.Bytes, Length == 0 ? Replacement : C);
        At += Length == 0 ? 1 : Length;
    }
    return Text;
}

}  // namespace

TByteSpan BeforeZero(TByteSpan Bytes)
{
    return Bytes.first(static_cast<std::size_t>(std::find(Bytes.begin(), Bytes.end(), 0) - Bytes.begin()));
}

TByteSpan Part(TByteSpan Bytes, std::size_t Offset, std::size_t Count)
{
    if (Offset >= Bytes.size())
        return {};
    return Bytes.subspan(Offset, std::min(Count, Bytes.size() - Offset));
}

TText ByteText(TByteSpan Bytes)
{
    Bytes = BeforeZero(Bytes);
    TText Text;
    Text.Cut = Bytes.size() > TextLimit;
    Bytes = Bytes.first(std::min(Bytes.size(), TextLimit));
    Text.Bytes.assign(Bytes.begin(), Bytes.end());
    return Text;
}

TText Utf8Text(TByteSpan Bytes)
{
    return *DecodeUtf8(Bytes, false);
}

std::optional<TText> StrictUtf8Text(TByteSpan Bytes)
{
    return DecodeUtf8(Bytes, true);
}

TText Utf16Text(TByteSpan Bytes, bool BigEndian)
{
    const auto Unit = [&](std::size_t I) -> char32_t {
        return BigEndian ? (Bytes[I] << 8) | Bytes[I + 1] : Bytes[I] | (Bytes[I + 1] << 8);
    };
    TText Text;
    Text.Utf8 = true;
    std::size_t Count = 0;
    for (std::size_t I = 0; I + 2 <= Bytes.size();) {
        char32_t C = Unit(I);
        if (C == 0)
            break;
        if (Count == TextLimit) {
            Text.Cut = true;
            break;
        }
        I += 2;
        if (C >= 0xD800 && C <= 0xDBFF && I + 2 <= Bytes.size() && Unit(I) >= 0xDC00 && Unit(I) <= 0xDFFF) {
            C = 0x10000 + ((C - 0xD800) << 10) + (Unit(I) - 0xDC00);
            I += 2;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            C = Replacement;
        }
        AppendUtf8(Text.Bytes, C);
        ++Count;
    }
    return Text;
}

}  // namespace wavpeek::check
