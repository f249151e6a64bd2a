#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace wavpeek {

// Copies stretches of one file into another, at the same offset or shifted by any number
// of bytes. Inside the kernel (copy_file_range: never through this process's memory)
// until the kernel says it cannot copy between these two files (EXDEV, EINVAL, ENOSYS,
// EOPNOTSUPP); then through a large buffer, the input read ahead.
//
// Only the input's data is copied: its holes (SEEK_DATA, SEEK_HOLE) stay holes, as long
// as the output is still a hole there (made long enough with ftruncate and not written).
// Both descriptors' positions are left alone.
class TFileCopier {
public:
    enum class TPath { Kernel, Buffered };

    // BetweenSteps, when given, runs before each step (at most 1 GiB); what it throws
    // ends the copy. Buffered skips the kernel, for filesystems known to refuse it.
    TFileCopier(int In, int Out, std::function<void()> BetweenSteps = {}, TPath Start = TPath::Kernel);
    ~TFileCopier();
    TFileCopier(const TFileCopier&) = delete;
    TFileCopier& operator=(const TFileCopier&) = delete;

    // Copies In's bytes [From, From + Count) to Out at To. Throws EReadError when In
    // ends before From + Count or cannot be read, EWriteError ("the data could not be
    // copied") when Out cannot be written; what was written stays.
    void Copy(std::uint64_t From, std::uint64_t To, std::uint64_t Count);

    // The path the next step takes: Buffered once the kernel has refused.
    TPath Path() const { return Current; }

private:
    void CopyData(std::uint64_t From, std::uint64_t To, std::uint64_t Count);
    std::uint64_t Kernel(std::uint64_t From, std::uint64_t To, std::uint64_t Count);
    std::uint64_t Buffered(std::uint64_t From, std::uint64_t To, std::uint64_t Count);

    int In, Out;
    std::function<void()> BetweenSteps;
    TPath Current;
    std::unique_ptr<std::uint8_t[]> Buffer;
};

}  // namespace wavpeek
