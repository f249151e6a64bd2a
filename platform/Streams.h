#pragma once

#include <cstddef>
#include <cstdint>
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

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }

    // Exact: throw EReadError / EWriteError when fewer than Count bytes move.
    // A count of 0 moves nothing and never fails.
    void ReadBuffer(void* Buffer, std::size_t Count);
    void WriteBuffer(const void* Buffer, std::size_t Count);
};

// A regular file held for this process alone while it is open: opening fails while
// any other process has the file open, and other openers are kept out meanwhile.
class TFileStream final : public TStream {
public:
    enum class TMode { OpenRead, OpenReadShared, Create };

    // OpenRead: an existing file, read only; throws EFOpenError.
    // OpenReadShared: the same without the exclusive hold, for readers that must not
    // refuse or delay files other programs have open.
    // Create: read and write, created or emptied only once it is held; throws EFCreateError.
    TFileStream(const std::string& FileName, TMode Mode);
    ~TFileStream() override;

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() const override;

    int Handle() const { return Fd; }

private:
    int Fd = -1;
    bool Leased = false;
};

// A growable block of bytes. Its storage is reserved, not committed: pages the
// program never touches cost no memory.
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    std::size_t Read(void* Buffer, std::size_t Count) override;
    // Grows the stream as needed; throws EOutOfMemory when it cannot.
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FSize); }

    // Throws EOutOfMemory ("Out of memory while expanding memory stream") when the
    // memory cannot be had; the stream then keeps its old size and bytes.
    void SetSize(std::uint64_t NewSize);
    std::uint8_t* Memory() { return Data; }
    const std::uint8_t* Memory() const { return Data; }

    // Commits the first Count bytes ahead of a bulk fill, so that the fill does not
    // stop at every fresh page. A hint only: does nothing where unsupported.
    void Prefault(std::uint64_t Count);

    // Largest size SetSize grants; larger requests fail as if memory ran out. Lets a
    // harness keep hostile sizes cheap. 0 means no limit.
    static void SetSizeLimit(std::uint64_t Limit);

private:
    void Reserve(std::uint64_t NewCapacity);

    std::uint8_t* Data = nullptr;
    std::uint64_t FSize = 0;
    std::uint64_t Capacity = 0;
    std::uint64_t FPosition = 0;
};

}  // namespace wavpeek
