#pragma once

// The four-character code that names RIFF chunks and form types, as stored.

#include <array>
#include <cstdint>

namespace wavpeek {

using TFourCC = std::array<std::uint8_t, 4>;

// The code spelt in a literal, such as FourCC("fmt ").
constexpr TFourCC FourCC(const char (&Text)[5])
{
    return {static_cast<std::uint8_t>(Text[0]), static_cast<std::uint8_t>(Text[1]), static_cast<std::uint8_t>(Text[2]),
            static_cast<std::uint8_t>(Text[3])};
}

// The four bytes at P, as stored.
inline TFourCC FourCCAt(const std::uint8_t* P)
{
    return {P[0], P[1], P[2], P[3]};
}

}  // namespace wavpeek
