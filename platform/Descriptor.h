#pragma once

#include <cstddef>
#include <cstdint>

namespace wavpeek {

// What a transfer moved, and the system's error code (errno) when it stopped short of
// the count for a reason other than the end of the file; 0 otherwise.
struct TTransfer {
    std::size_t Done = 0;
    int Error = 0;
};

// The one loop that moves bytes through a descriptor: it goes on after interruptions
// (EINTR) and short transfers, and stops at the end of the file or the first error.
TTransfer ReadFully(int Fd, void* Buffer, std::size_t Count);
TTransfer WriteFully(int Fd, const void* Buffer, std::size_t Count);
// The same at an absolute offset, leaving the descriptor's position alone (pread, pwrite).
TTransfer ReadFullyAt(int Fd, void* Buffer, std::size_t Count, std::uint64_t Offset);
TTransfer WriteFullyAt(int Fd, const void* Buffer, std::size_t Count, std::uint64_t Offset);
// The writes for callers that need every byte in: a short one throws EWriteError with
// Failure as its text and the system's code (EIO when the system gave none).
void WriteAll(int Fd, const void* Buffer, std::size_t Count, const char* Failure);
void WriteAllAt(int Fd, const void* Buffer, std::size_t Count, std::uint64_t Offset, const char* Failure);
// Count bytes from In at InOffset to Out at OutOffset inside the kernel (copy_file_range:
// a shared extent where the filesystem can, never through this process's memory); both
// positions are left alone. Error is EXDEV, EINVAL, ENOSYS or EOPNOTSUPP with nothing
// done where the kernel cannot copy between these two files.
TTransfer CopyFully(int In, std::uint64_t InOffset, int Out, std::uint64_t OutOffset, std::size_t Count);

// Owns one descriptor and closes it when destroyed. Move-only.
class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) : Fd(Fd) {}
    TFd(TFd&& Other) noexcept : Fd(Other.Release()) {}
    TFd& operator=(TFd&& Other) noexcept;
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Close(); }

    int Get() const { return Fd; }
    explicit operator bool() const { return Fd >= 0; }
    // Gives the descriptor up without closing it.
    int Release();
    // Closes it now and returns the system's error code, or 0. Some filesystems (NFS)
    // report failed writes only here. The descriptor is gone either way.
    int Close();

private:
    int Fd = -1;
};

}  // namespace wavpeek
