#pragma once

// The checksum POSIX cksum prints (CRC-32, polynomial 0x04C11DB7, the length folded in),
// so that an undo script in plain sh can check a stretch of the file as we saw it.

#include <cstddef>
#include <cstdint>

namespace wavpeek::edit {

class TCksum {
public:
    void Add(const std::uint8_t* Bytes, std::size_t Count);
    // The first number cksum prints for the bytes added so far.
    std::uint32_t Value() const;

private:
    std::uint32_t Crc = 0;
    std::uint64_t Length = 0;
};

}  // namespace wavpeek::edit
