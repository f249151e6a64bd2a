// The field cursor the decoders read fixed fields with: widths, byte order, where each
// field stands in the file, and fields beyond the bytes read.
#include "FieldCursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace wavpeek::check;

namespace {

// Seven counting bytes, then "ab", a zero, 'c', and 0x80 for the signed read.
const std::vector<std::uint8_t> Bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 'a', 'b', 0, 'c', 0x80};

// Runs each test once with State.BigEndian false and once with it true.
struct FieldCursorInByteOrder : testing::TestWithParam<bool> {
    std::unique_ptr<TByteSource> Source = MemorySource(Bytes);
    TCheckState State{*Source};
};

TEST_P(FieldCursorInByteOrder, ReadsEachFieldInTheFilesOrderAndKnowsWhereItStands)
{
    State.BigEndian = GetParam();
    // 100 is the file offset of the first byte, so At and Here report file offsets.
    TFieldCursor C(State, Bytes, 100);
    EXPECT_EQ(C.U16(), GetParam() ? 0x0102 : 0x0201);
    // At is where the last field read began, not where the next one starts.
    EXPECT_EQ(C.At(), 100u);
    C.Skip(1);
    EXPECT_EQ(C.U32(), GetParam() ? 0x04050607u : 0x07060504u);
    EXPECT_EQ(C.At(), 103u);
    // Here is the next field's offset: 103 + 4 = 107.
    EXPECT_EQ(C.Here(), 107u);
    // Four bytes are taken, but the text stops at the zero, and At still moves to the field's
    // start.
    const TText Text = C.Text(4);
    EXPECT_EQ(Text.Bytes, "ab");
    EXPECT_EQ(C.At(), 107u);
    EXPECT_EQ(C.I8(), -128);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FieldCursorInByteOrder, testing::Bool());

TEST(FieldCursor, FieldsBeyondTheBytesReadAsZeroAndKeepTheirPlaces)
{
    const std::unique_ptr<TByteSource> Source = MemorySource(Bytes);
    const TCheckState State(*Source);
    TFieldCursor C(State, std::span(Bytes).first(9), 0);
    C.Skip(7);
    // Only 'a' and 'b' are left in the 9-byte span; the missing bytes read as zero, so the default
    // little-endian order gives 0x6261.
    EXPECT_EQ(C.U32(), 0x6261u);  // "ab", then nothing
    EXPECT_EQ(C.At(), 7u);
    EXPECT_EQ((C.Raw<2>()), (std::array<std::uint8_t, 2>{}));
    EXPECT_EQ(C.At(), 11u);
    EXPECT_EQ(C.Text(8).Bytes, "");
    EXPECT_EQ(C.RestText().Bytes, "");
    // Each field past the span still moves the position by its full width: 11 + 2 + 8 = 21, and
    // RestText there takes nothing.
    EXPECT_EQ(C.Here(), 21u);
}

}  // namespace
