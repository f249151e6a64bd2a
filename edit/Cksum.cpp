/*
 * Computes an MSB-first, table-driven CRC-32. Add feeds bytes into Crc and Length, and Value folds
 * in the length and complements the result on a copy, so it can be asked at any point while more
 * bytes are added.
 */
#include "Cksum.h"

#include <array>

namespace wavpeek::edit {

namespace {

constexpr std::array<std::uint32_t, 256> Table = [] {
    std::array<std::uint32_t, 256> T{};
    for (std::uint32_t I = 0; I < 256; ++I) {
        // The byte goes into the top 8 bits and is shifted out over eight steps, which makes the
        // CRC MSB-first.
        std::uint32_t C = I << 24;
        for (int Bit = 0; Bit < 8; ++Bit)
            C = (C & 0x80000000u) != 0 ? (C << 1) ^ 0x04C11DB7u : C << 1;
        T[I] = C;
    }
    return T;
}();

std::uint32_t Step(std::uint32_t Crc, std::uint8_t Byte)
{
    return (Crc << 8) ^ Table[((Crc >> 24) ^ Byte) & 0xFF];
}

}  // namespace

void TCksum::Add(const std::uint8_t* Bytes, std::size_t Count)
{
    for (std::size_t I = 0; I < Count; ++I)
        Crc = Step(Crc, Bytes[I]);
    Length += Count;
}

std::uint32_t TCksum::Value() const
{
    std::uint32_t C = Crc;
    // The length is folded in low byte first, using only as many bytes as it needs; for no input,
    // no byte is folded, and the result is ~0.
    for (std::uint64_t L = Length; L != 0; L >>= 8)
        C = Step(C, static_cast<std::uint8_t>(L & 0xFF));
    return ~C;
}

}  // namespace wavpeek::edit
