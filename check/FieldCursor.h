#pragma once

// Reads the fields of a chunk body one after another, each by its width, in the file's
// byte order. A field's place is then given once, by the widths before it, and the
// cursor knows where in the file the field it just read stands, for its diagnostic.

#include "CheckState.h"
#include "TextFields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace wavpeek::check {

class TFieldCursor {
public:
    // Bytes are the body's first bytes as read, Start their offset in the file. Fields
    // beyond them read as zero: a body too short for its fixed fields is diagnosed once,
    // by its decoder, and the rest of it then reads as nothing.
    TFieldCursor(const TCheckState& State, TByteSpan Bytes, std::uint64_t Start)
        : State(State), Bytes(Bytes), Start(Start)
    {
    }

    std::uint8_t U8() { return Next<1>()[0]; }
    std::int8_t I8() { return static_cast<std::int8_t>(U8()); }
    std::uint16_t U16() { return State.U16(Next<2>().data()); }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::uint32_t U32() { return State.U32(Next<4>().data()); }
    std::uint64_t U64() { return State.U64(Next<8>().data()); }
    float F32() { return std::bit_cast<float>(U32()); }
    // A field of N raw bytes.
    template <std::size_t N>
    std::array<std::uint8_t, N> Raw()
    {
        return Next<N>();
    }
    // 8-bit text in a field Width bytes wide.
    TText Text(std::size_t Width) { return ByteText(Take(Width)); }
    // 8-bit text from here to the end of the bytes read.
    TText RestText() { return ByteText(Take(Pos < Bytes.size() ? Bytes.size() - Pos : 0)); }
    // The bytes of a field Width bytes wide, as many of them as were read.
    TByteSpan Take(std::size_t Width)
    {
        Last = Pos;
        Pos += Width;
        return Part(Bytes, Last, Width);
    }
    void Skip(std::size_t Width) { Pos += Width; }

    // In the file: where the field just read starts, and where the next one does.
    std::uint64_t At() const { return Start + Last; }
    std::uint64_t Here() const { return Start + Pos; }

private:
    template <std::size_t N>
    std::array<std::uint8_t, N> Next()
    {
        std::array<std::uint8_t, N> Field{};
        const TByteSpan Read = Take(N);
        std::copy(Read.begin(), Read.end(), Field.begin());
        return Field;
    }

    const TCheckState& State;
    TByteSpan Bytes;
    std::uint64_t Start;
    std::size_t Pos = 0;
    std::size_t Last = 0;
};

}  // namespace wavpeek::check
