#pragma once

#include <cstdint>

namespace wavpeek {

// Anonymous memory that is reserved, not committed: pages the program never touches
// cost nothing. Laid out for bulk fills (whole huge pages, growth in place); the
// reasons are in PageBlock.cpp. Not copyable: it owns its mapping.
class TPageBlock {
public:
    TPageBlock() = default;
    TPageBlock(const TPageBlock&) = delete;
    TPageBlock& operator=(const TPageBlock&) = delete;
    ~TPageBlock();

    std::uint8_t* Data() const { return Bytes; }
    std::uint64_t Capacity() const { return Reserved; }

    // Makes room for at least Count bytes, keeping the bytes held so far. Throws
    // EOutOfMemory ("Out of memory while expanding memory stream") when the memory
    // cannot be had or Count is above the size limit; the block is then unchanged.
    void Grow(std::uint64_t Count);
    // Commits the first Count bytes ahead of a bulk fill, so that the fill does not
    // stop at every fresh page. A hint only: does nothing where unsupported.
    void Prefault(std::uint64_t Count);

    // Largest size Grow grants; larger requests fail as if memory ran out. Lets a
    // harness keep hostile sizes cheap. 0 means no limit.
    static void SetSizeLimit(std::uint64_t Limit);

private:
    std::uint8_t* Bytes = nullptr;
    std::uint64_t Reserved = 0;
};

}  // namespace wavpeek
