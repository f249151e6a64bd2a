/*
 * Implements the stream classes declared in Streams.h. TStream turns each subclass's unchecked
 * Read and Write into exact transfers that throw on a short count, with the exception carrying
 * LastError(). TDescriptorStream sends each call to one descriptor and records the error of the
 * latest transfer. TFileStream opens a regular file, optionally holds it, keeps its own position
 * and reads by offset through a 64 KiB read-ahead window. TMemoryStream keeps its bytes in a
 * TPageBlock, with a size and a position kept apart from its capacity.
 */
#include "Streams.h"

#include "Errors.h"
#include "Hold.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek {

void TStream::ReadBuffer(void* Buffer, std::size_t Count)
{
    // A count of 0 never reaches Read, so an empty transfer cannot fail and needs no buffer,
    // whatever the subclass would return.
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error", LastError());
}

void TStream::WriteBuffer(const void* Buffer, std::size_t Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error", LastError());
}

std::size_t TDescriptorStream::Read(void* Buffer, std::size_t Count)
{
    // Error is overwritten on every call, successful ones included, so LastError describes only
    // the latest transfer.
    const TTransfer Moved = ReadFully(Descriptor(), Buffer, Count);
    Error = Moved.Error;
    return Moved.Done;
}

std::size_t TDescriptorStream::Write(const void* Buffer, std::size_t Count)
{
    const TTransfer Moved = WriteFully(Descriptor(), Buffer, Count);
    Error = Moved.Error;
    return Moved.Done;
}

std::int64_t TDescriptorStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const int Whence = Origin == TSeekOrigin::Beginning ? SEEK_SET
                       : Origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    // lseek gives -1 when the descriptor cannot be positioned, for example a pipe, which matches
    // the -1 that Seek promises.
    return lseek(Descriptor(), Offset, Whence);
}

std::int64_t TDescriptorStream::Size() const
{
    struct stat Info {};
    // A failed fstat gives -1, as Size's contract asks.
    return fstat(Descriptor(), &Info) == 0 ? Info.st_size : -1;
}

TFileStream::TFileStream(const std::string& FileName, TMode Mode)
{
    auto Fail = [&](const std::string& Reason) { throw EFOpenError(CannotOpenMessage(FileName, Reason)); };
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and a wait on
    // another holder's lease becomes EWOULDBLOCK.
    Fd = TFd(open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // errno is read straight after open: EWOULDBLOCK is reported as the file being in use,
    // anything else by its system text.
    if (!Fd)
        Fail(errno == EWOULDBLOCK ? InUseText : SystemErrorText(errno));
    // A non-empty reason stops the open before any hold is tried; OpenReadShared never calls
    // TakeHold at all.
    if (std::string Reason = RefuseUnlessRegular(Fd.Get()); !Reason.empty())
        Fail(Reason);
    // A file nobody else is seen to hold is read even where not every process could
    // be looked at: reading loses nothing, and refusing would refuse every file of
    // another user.
    if (Mode == TMode::OpenRead && TakeHold(Fd.Get()) == THold::InUse)
        Fail(InUseText);
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count)
{
    if (Count == 0)
        return 0;  // an empty chunk may come with no buffer at all
    auto* Out = static_cast<std::uint8_t*>(Buffer);
    std::size_t Done = 0;
    // What the window holds from the position on.
    if (At >= WindowStart && At < WindowStart + WindowLength) {
        // Offset is always below WindowLength here. Example: a window at 0 holding 65536 bytes, At
        // 65530 and Count 10 give Offset 65530 and Done 6.
        const std::size_t Offset = static_cast<std::size_t>(At - WindowStart);
        Done = std::min(Count, WindowLength - Offset);
        std::memcpy(Out, Window.get() + Offset, Done);
    }
    // Only a remainder of at most 4096 bytes refills the window. In the example, 4 bytes remain,
    // so the window reloads.
    if (Done < Count && Count - Done <= SmallRead) {
        if (!Window)
            Window = std::make_unique<std::uint8_t[]>(WindowSize);
        // The new window starts where the copied bytes end, at 65536 in the example, so it does
        // not repeat what was just served.
        WindowStart = At + Done;
        // At end of file the read comes back short, leaving WindowLength below WindowSize,
        // possibly 0. ReadError comes from this read even when it supplied enough bytes.
        const TTransfer Ahead = ReadFullyAt(Fd.Get(), Window.get(), WindowSize, WindowStart);
        WindowLength = Ahead.Done;
        ReadError = Ahead.Error;
        // Near the end the window may hold fewer bytes than asked, so Done stays below Count;
        // ReadBuffer turns that into EReadError.
        const std::size_t More = std::min(Count - Done, WindowLength);
        std::memcpy(Out + Done, Window.get(), More);
        Done += More;
    } else if (Done < Count) {
        // A large remainder goes straight to the caller and leaves the window as it was for later
        // small reads.
        const TTransfer Rest = ReadFullyAt(Fd.Get(), Out + Done, Count - Done, At + Done);
        ReadError = Rest.Error;
        Done += Rest.Done;
    }
    // The position advances only by the bytes actually delivered.
    At += Done;
    return Done;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    std::int64_t Base = static_cast<std::int64_t>(At);
    if (Origin == TSeekOrigin::Beginning)
        Base = 0;
    else if (Origin == TSeekOrigin::End && (Base = Size()) < 0)
        return -1;
    // The bound is checked before adding, so a target below 0 or beyond INT64_MAX fails and the
    // position stays put. Example: Base 10 with Offset -11 gives -1.
    if (Offset < 0 ? Base < -Offset : Base > std::numeric_limits<std::int64_t>::max() - Offset)
        return -1;
    // Nothing bounds the position by Size, so it may pass the end of the file.
    At = static_cast<std::uint64_t>(Base + Offset);
    return Base + Offset;
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count)
{
    // A position beyond FSize, which Seek allows, reads nothing instead of underflowing FSize -
    // FPosition.
    if (FPosition >= FSize)
        return 0;
    // The minimum is taken in 64 bits before narrowing, so the cast cannot truncate.
    const std::size_t Moved = static_cast<std::size_t>(std::min<std::uint64_t>(Count, FSize - FPosition));
    std::memcpy(Buffer, Block.Data() + FPosition, Moved);
    FPosition += Moved;
    return Moved;
}

std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count)
{
    if (Count == 0)
        return 0;
    const std::uint64_t End = FPosition + Count;
    // Growth at least doubles, with a 64 KiB floor: capacity 0 writing 100 bytes grows to 65536,
    // and a write ending at 70000 then grows it to 131072. If Grow throws, nothing has been copied
    // and FSize is unchanged.
    if (End > Block.Capacity())
        Block.Grow(std::max<std::uint64_t>({End, Block.Capacity() * 2, 64 * 1024}));
    std::memcpy(Block.Data() + FPosition, Buffer, Count);
    FPosition = End;
    // Overwriting bytes inside the stream leaves FSize as it was.
    FSize = std::max(FSize, End);
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const std::int64_t Base = Origin == TSeekOrigin::Beginning ? 0
                              : Origin == TSeekOrigin::Current ? static_cast<std::int64_t>(FPosition)
                                                               : static_cast<std::int64_t>(FSize);
    // Any non-negative target is accepted, even past FSize; Read there returns 0, and Write grows
    // the stream to cover it.
    const std::int64_t Target = Base + Offset;
    if (Target < 0)
        return -1;
    FPosition = static_cast<std::uint64_t>(Target);
    return Target;
}

void TMemoryStream::SetSize(std::uint64_t NewSize)
{
    // Grow runs before the fields change, so when it throws the size and position stay as they
    // were.
    Block.Grow(NewSize);
    FSize = NewSize;
    // Shrinking pulls the position back to the new end.
    FPosition = std::min(FPosition, FSize);
}

}  // namespace wavpeek
