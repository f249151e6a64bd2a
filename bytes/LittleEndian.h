/*
 * Reads and writes unsigned 16-, 32- and 64-bit integers at a byte pointer, one byte at a time, in
 * little-endian or big-endian order. The 64-bit forms are built from two 32-bit halves. No bounds
 * are checked, so the caller must supply at least the field's width of bytes.
 */
#pragma once

// Fixed-width fields decoded and encoded byte by byte, never by casting a struct over a
// buffer. RIFF stores little-endian; the readers in big-endian order serve RIFX files.

#include <cstdint>

namespace wavpeek {

inline std::uint16_t GetU16Le(const std::uint8_t* P)
{
    return static_cast<std::uint16_t>(P[0] | (P[1] << 8));
}

inline std::uint32_t GetU32Le(const std::uint8_t* P)
{
    // Each byte is widened to 32 bits before shifting, so P[3] << 24 cannot reach int's sign bit;
    // bytes 01 00 00 80 give 0x80000001.
    return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
           (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

inline std::uint64_t GetU64Le(const std::uint8_t* P)
{
    // The low half sits at P and the high half at P + 4, the mirror of PutU64Le.
    return static_cast<std::uint64_t>(GetU32Le(P)) | (static_cast<std::uint64_t>(GetU32Le(P + 4)) << 32);
}

inline std::uint16_t GetU16Be(const std::uint8_t* P)
{
    // Shifting in int is fine here because the largest value is 0xFF00; bytes 12 34 give 0x1234.
    return static_cast<std::uint16_t>((P[0] << 8) | P[1]);
}

inline std::uint32_t GetU32Be(const std::uint8_t* P)
{
    return (static_cast<std::uint32_t>(P[0]) << 24) | (static_cast<std::uint32_t>(P[1]) << 16) |
           (static_cast<std::uint32_t>(P[2]) << 8) | static_cast<std::uint32_t>(P[3]);
}

inline std::uint64_t GetU64Be(const std::uint8_t* P)
{
    return (static_cast<std::uint64_t>(GetU32Be(P)) << 32) | static_cast<std::uint64_t>(GetU32Be(P + 4));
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

inline void PutU64Le(std::uint8_t* P, std::uint64_t V)
{
    PutU32Le(P, static_cast<std::uint32_t>(V));
    PutU32Le(P + 4, static_cast<std::uint32_t>(V >> 32));
}

inline void PutU32Be(std::uint8_t* P, std::uint32_t V)
{
    P[0] = static_cast<std::uint8_t>(V >> 24);
    P[1] = static_cast<std::uint8_t>(V >> 16);
    P[2] = static_cast<std::uint8_t>(V >> 8);
    P[3] = static_cast<std::uint8_t>(V);
}

}  // namespace wavpeek
