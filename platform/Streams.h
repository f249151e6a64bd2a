#pragma once

#include "Descriptor.h"
#include "PageBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace wavpeek {

enum class TSeekOrigin { Beginning, Current, End };

// A byte stream with exact and unchecked transfers.
class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Unchecked: return how many bytes moved, never throw for a short transfer.
    virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
    virtual std::size_t Write(const void* Buffer, std::size_t Count) = 0;
    // New position, or -1 when the stream cannot be positioned; never throws.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    // Length in bytes without moving the position, or -1; never throws.
    virtual std::int64_t Size() const = 0;
    // The system's error code (errno) behind the last transfer that fell short, or 0
    // when none is known.
    virtual int LastError() const { return 0; }

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }

    // Exact: throw EReadError / EWriteError (carrying LastError()) when fewer than
    // Count bytes move. A count of 0 moves nothing and never fails.
    void ReadBuffer(void* Buffer, std::size_t Count);
    void WriteBuffer(const void* Buffer, std::size_t Count);
};

// A stream over an open descriptor: the transfers and positions of the file streams.
class TDescriptorStream : public TStream {
public:
    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() const override;
    int LastError() const override { return Error; }

protected:
    // The descriptor the transfers go through.
    virtual int Descriptor() const = 0;

private:
    int Error = 0;
};

// A regular file opened for reading and held for this process alone while it is
// open: opening fails while any other process is known to have the file open, and
// other openers are kept out meanwhile (see TakeHold in Hold.h for how, and for what
// cannot be seen). Taking the hold sets SIGIO to be ignored process-wide
// (IgnoreLeaseBreakSignal in Hold.h).
class TFileStream final : public TDescriptorStream {
public:
    enum class TMode { OpenRead, OpenReadShared };

    // OpenRead: an existing file, read only, held; throws EFOpenError.
    // OpenReadShared: the same without the hold, for readers that must not refuse or
    // delay files other programs have open.
    TFileStream(const std::string& FileName, TMode Mode);

    // Reads at the stream's own position. Small reads are served from a window of the
    // file read ahead, so that walking many small headers costs one system call per
    // window rather than several per header; a large read goes straight to the caller's
    // memory after what the window already holds.
    std::size_t Read(void* Buffer, std::size_t Count) override;
    // Moves only the stream's position; never reads.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    int LastError() const override { return ReadError; }

    int Handle() const { return Fd.Get(); }

private:
    static constexpr std::size_t WindowSize = 64 * 1024;
    // Reads no larger than this go through the window.
    static constexpr std::size_t SmallRead = 4096;

    int Descriptor() const override { return Fd.Get(); }

    TFd Fd;
    std::uint64_t At = 0;  // the stream's position
    std::unique_ptr<std::uint8_t[]> Window;
    std::uint64_t WindowStart = 0;  // file offset of Window[0]
    std::size_t WindowLength = 0;
    int ReadError = 0;
};

// A growable block of bytes with plain stream semantics; its storage is a TPageBlock
// (PageBlock.h): reserved, not committed, so pages the program never touches cost nothing.
class TMemoryStream final : public TStream {
public:
    std::size_t Read(void* Buffer, std::size_t Count) override;
    // Grows the stream as needed; throws EOutOfMemory when it cannot.
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FSize); }

    // Throws EOutOfMemory ("Out of memory while expanding memory stream") when the
    // memory cannot be had; the stream then keeps its old size and bytes.
    void SetSize(std::uint64_t NewSize);
    std::uint8_t* Memory() { return Block.Data(); }
    const std::uint8_t* Memory() const { return Block.Data(); }

    // Commits the first Count bytes ahead of a bulk fill (TPageBlock::Prefault).
    void Prefault(std::uint64_t Count) { Block.Prefault(std::min(Count, FSize)); }

    // Largest size a memory stream grants; larger requests fail as if memory ran
    // out. Lets a harness keep hostile sizes cheap. 0 means no limit.
    static void SetSizeLimit(std::uint64_t Limit) { TPageBlock::SetSizeLimit(Limit); }

private:
    TPageBlock Block;
    std::uint64_t FSize = 0;
    std::uint64_t FPosition = 0;
};

}  // namespace wavpeek
