/*
 * Reads and writes unsigned 16- and 32-bit values as little-endian bytes at P, lowest byte first,
 * whatever the host's byte order.
 */
#pragma once

#include <cstdint>

namespace wavpeek {

inline std::uint16_t GetU16Le(const std::uint8_t* P)
{
    return static_cast<std::uint16_t>(P[0] | (P[1] << 8));
}

inline std::uint32_t GetU32Le(const std::uint8_t* P)
{
    // Each byte is widened to 32 bits before shifting, since P[3] << 24 on a promoted int would
    // overflow for a byte of 128 or more.
    return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
           (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

inline void PutU16Le(std::uint8_t* P, std::uint16_t V)
{
    P[0] = static_cast<std::uint8_t>(V);
    P[1] = static_cast<std::uint8_t>(V >> 8);
}

inline void PutU32Le(std::uint8_t* P, std::uint32_t V)
{
    P[0] = static_cast<std::uint8_t>(V);
    P[1] = static_cast<std::uint8_t>(V >> 8);
    P[2] = static_cast<std::uint8_t>(V >> 16);
    P[3] = static_cast<std::uint8_t>(V >> 24);
}

}  // namespace wavpeek
