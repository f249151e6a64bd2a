#pragma once

// The format's rules about sizes, each stated once: the pad byte, and the sizes a writer
// leaves in a header it means to patch once the length is known.

#include <cstdint>

namespace wavpeek::check {

// The largest size a 32-bit field holds.
inline constexpr std::uint64_t Max32 = 0xFFFFFFFF;
// The 32-bit size that sends a reader of a 64-bit file to "ds64".
inline constexpr std::uint32_t SizeInDs64 = 0xFFFFFFFF;
// The body of "ds64" up to its table: the RIFF size, the data size, the sample count and
// the table's length.
inline constexpr std::uint32_t Ds64SizesLength = 28;

// A body of odd size is followed by one pad byte, so that every chunk starts at an even offset.
constexpr bool NeedsPad(std::uint64_t Size)
{
    return Size % 2 == 1;
}

// The sizes streaming writers put in a header they cannot go back to: -1 (and the 64-bit
// placeholder's 32-bit field), 0x7FFFF000 and 0x80000000.
constexpr bool IsPlaceholderValue(std::uint64_t Size)
{
    return Size == Max32 || Size == 0x7FFFF000 || Size == 0x80000000;
}

// Whether the stated Size of a "data" chunk is a placeholder rather than its length: the
// chunk has Room bytes to the end of a file of Length bytes. A size of 0 is one when bytes
// follow that start no chunk; a larger one when it reaches beyond the end of the file and
// is a known placeholder, or reaches beyond by more than the file holds while the RIFF
// size does not vouch for it. A RIFF size that matches the file, or that covers the data
// as stated, belongs to a finalised header: the file was cut, or the data size is wrong.
constexpr bool IsPlaceholderSize(std::uint64_t Size, std::uint64_t Room, std::uint64_t Length, bool RiffVouches,
                                 bool ChunkFollows)
{
    if (Size == 0)
        return Room > 0 && !ChunkFollows;
    if (Size <= Room)
        return false;
    return IsPlaceholderValue(Size) || (!RiffVouches && Size - Room > Length);
}

}  // namespace wavpeek::check
