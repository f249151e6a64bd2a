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
// The same at an absolute offset, leaving the descriptor's position alone (pread).
TTransfer ReadFullyAt(int Fd, void* Buffer, std::size_t Count, std::uint64_t Offset);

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
