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

// Whether a RIFF size is one its writer meant to patch: 0, a placeholder, or the size
// either gives the file when the "data" body starts at DataBody. Only such a value makes
// a "data" size that overshoots the file a placeholder: a real size that overshoots is a
// cut file.
constexpr bool IsPlaceholderRiffSize(std::uint64_t RiffSize, std::uint64_t DataBody)
{
    if (RiffSize == 0 || IsPlaceholderValue(RiffSize))
        return true;
    if (RiffSize + 8 < DataBody)
        return false;
    const std::uint64_t Covers = (RiffSize + 8 - DataBody) & Max32;
    return Covers == 0 || IsPlaceholderValue(Covers);
}

}  // namespace wavpeek::check
