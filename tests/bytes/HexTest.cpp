// Hexadecimal as every output prints it; the renderers' byte-identical text rests on it.
#include "Hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// Each case gives a value, a minimum digit count and the exact text. Digits are padded with
// leading zeros up to the count, and a value that needs more digits keeps them all, as 0x12345
// does at width 4. Width 0 still yields one digit.
TEST(Hex, NumbersPaddedToTheirWidthNeverCut)
{
    const struct {
        std::uint64_t Value;
        int Digits;
        const char* Text;
    } Cases[] = {
        {0, 2, "0x00"},
        {0xab, 2, "0xab"},
        {0x1, 4, "0x0001"},
        {0xfffe, 4, "0xfffe"},
        {0x12345, 4, "0x12345"},
        {0x3, 8, "0x00000003"},
        {0xffffffffffffffffull, 8, "0xffffffffffffffff"},
        {0, 0, "0x0"},
    };
    // The streamed text names the failing case in the report.
    for (const auto& Case : Cases)
        EXPECT_EQ(wavpeek::Hex(Case.Value, Case.Digits), Case.Text) << Case.Text;
}

TEST(Hex, BytesTwoDigitsEachWithOptionalSeparator)
{
    const std::array<std::uint8_t, 4> Bytes = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(wavpeek::HexBytes(Bytes), "000fa0ff");
    EXPECT_EQ(wavpeek::HexBytes(Bytes, " "), "00 0f a0 ff");
    EXPECT_EQ(wavpeek::HexBytes(std::span<const std::uint8_t>()), "");
    // A string_view of raw chars gives the same digits as bytes, so a char above 0x7f prints as
    // two digits, not sign-extended.
    EXPECT_EQ(wavpeek::HexBytes(std::string_view("\x80\x01", 2)), "8001");
    EXPECT_EQ(wavpeek::HexByte(0x7), "07");
}

}  // namespace
