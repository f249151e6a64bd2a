#pragma once

// Hexadecimal as the tools print it: lowercase, numbers with "0x" and zero-padded to
// their field's width, byte runs as two digits a byte.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wavpeek {

// The lowest Digits hex digits of Value at least, more where Value needs them.
inline std::string HexDigits(std::uint64_t Value, int Digits)
{
    static constexpr char Alphabet[] = "0123456789abcdef";
    std::string Text;
    do {
        Text.insert(Text.begin(), Alphabet[Value & 15]);
        Value >>= 4;
    } while (Value != 0);
    if (static_cast<int>(Text.size()) < Digits)
        Text.insert(0, static_cast<std::size_t>(Digits) - Text.size(), '0');
    return Text;
}

// Value as "0x" and Digits digits at least, such as Hex(1, 4) == "0x0001".
inline std::string Hex(std::uint64_t Value, int Digits)
{
    return "0x" + HexDigits(Value, Digits);
}

// One byte as its two digits, no prefix.
inline std::string HexByte(std::uint8_t Byte)
{
    return HexDigits(Byte, 2);
}

// Each byte as two digits, with Between set between bytes.
inline std::string HexBytes(std::span<const std::uint8_t> Bytes, std::string_view Between = {})
{
    std::string Text;
    Text.reserve(Bytes.size() * (2 + Between.size()));
    for (const std::uint8_t Byte : Bytes) {
        if (!Text.empty())
            Text += Between;
        Text += HexByte(Byte);
    }
    return Text;
}

inline std::string HexBytes(std::string_view Bytes, std::string_view Between = {})
{
    return HexBytes({reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()}, Between);
}

}  // namespace wavpeek
