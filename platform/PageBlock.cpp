#include "PageBlock.h"

#include "Errors.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace wavpeek {

namespace {

std::atomic<std::uint64_t> SizeLimit{0};
constexpr std::uint64_t HugePageSize = 2 << 20;

std::uint64_t PageSize()
{
    static const std::uint64_t Page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return Page;
}

std::uint64_t RoundUp(std::uint64_t Count, std::uint64_t Unit)
{
    return (Count + Unit - 1) / Unit * Unit;
}

[[noreturn]] void ThrowExpandFailure()
{
    throw EOutOfMemory("Out of memory while expanding memory stream");
}

}  // namespace

void TPageBlock::SetSizeLimit(std::uint64_t Limit)
{
    SizeLimit = Limit;
}

TPageBlock::~TPageBlock()
{
    if (Bytes != nullptr)
        munmap(Bytes, Reserved);
}

void TPageBlock::Grow(std::uint64_t Count)
{
    const std::uint64_t Limit = SizeLimit;
    if (Limit != 0 && Count > Limit)
        ThrowExpandFailure();
    if (Count <= Reserved)
        return;
    std::uint64_t NewCapacity = RoundUp(Count, PageSize());
    if (NewCapacity > PTRDIFF_MAX)
        ThrowExpandFailure();
    // Reserved without commitment (MAP_NORESERVE): a huge chunk the file cannot fill
    // costs address space only. mremap grows in place or moves page tables, never
    // copies bytes.
    auto MapOrGrow = [this](std::uint64_t Size) {
        return Bytes == nullptr
                   ? mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                   : mremap(Bytes, Reserved, Size, MREMAP_MAYMOVE);
    };
    // Whole huge pages from a quarter of one on: the kernel places such blocks on
    // huge-page boundaries, and one fault then fills 2 MiB where a bulk fill would
    // otherwise fault 512 times. Where the larger block is refused, the exact one is
    // still tried, so what fits in memory is unchanged.
    void* Block = MAP_FAILED;
    const std::uint64_t Whole = RoundUp(NewCapacity, HugePageSize);
    if (NewCapacity >= HugePageSize / 4 && Whole != NewCapacity && Whole <= PTRDIFF_MAX) {
        Block = MapOrGrow(Whole);
        if (Block != MAP_FAILED)
            NewCapacity = Whole;
    }
    if (Block == MAP_FAILED)
        Block = MapOrGrow(NewCapacity);
    if (Block == MAP_FAILED)
        ThrowExpandFailure();
    // Large blocks are filled in bulk: huge pages cut the cost of first touch.
    if (NewCapacity >= HugePageSize)
        madvise(Block, NewCapacity, MADV_HUGEPAGE);
    Bytes = static_cast<std::uint8_t*>(Block);
    Reserved = NewCapacity;
}

void TPageBlock::Prefault(std::uint64_t Count)
{
    Count = std::min(Count, Reserved);
    // One call commits the range at once instead of one fault per page on the fill.
    if (Bytes != nullptr && Count != 0)
        madvise(Bytes, RoundUp(Count, PageSize()), MADV_POPULATE_WRITE);
}

}  // namespace wavpeek
