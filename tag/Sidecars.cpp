/*
 * Exports the first "iXML" and the first "axml" chunk body of a recording to side files, using its
 * own writer. With Force, the copy goes through a TReplacingFile and is committed only after every
 * block is copied. Without Force, the file is created exclusively, filled in 1 MiB blocks and
 * closed, and any failure removes it so no partial document stays. ExportXml records create and
 * write failures in each entry; other exceptions leave it.
 */
#include "Sidecars.h"

#include "Descriptor.h"
#include "Errors.h"
#include "ReplacingFile.h"
#include "Streams.h"
#include "WavCheck.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace wavpeek::tag {

namespace {

// Length bytes of In from Offset to Out, in blocks: a document may be hundreds of
// megabytes.
void CopyBody(int In, std::uint64_t Offset, std::uint64_t Length, int Out)
{
    constexpr std::size_t Block = 1 << 20;
    const auto Buffer = std::make_unique<std::uint8_t[]>(Block);
    for (std::uint64_t Done = 0; Done < Length;) {
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Block, Length - Done));
        const TTransfer Read = ReadFullyAt(In, Buffer.get(), Count, Offset + Done);
        // A short read also throws, carrying the read's error code, which is 0 when no system
        // error was reported.
        if (Read.Error != 0 || Read.Done != Count)
            throw EReadError("the document could not be read", Read.Error);
        WriteAll(Out, Buffer.get(), Count, "the document could not be written");
        Done += Count;
    }
}

void WriteSidecar(int In, std::uint64_t Offset, std::uint64_t Length, const std::string& Path, bool Force)
{
    if (Force) {
        // Commit is reached only when CopyBody returns, so an exception skips it.
        TReplacingFile New(Path, TReplacingFile::TInPlace::Never);
        CopyBody(In, Offset, Length, New.Handle());
        New.Commit();
        return;
    }
    // O_EXCL: a document exported before, or any other file of that name, stays.
    TFd Out(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    // EEXIST is the case O_EXCL produces for an existing name, so only then does the message point
    // to --force.
    if (!Out)
        throw EFCreateError(
            CannotCreateMessage(Path, SystemErrorText(errno) + (errno == EEXIST ? "; --force replaces it" : "")));
    try {
        CopyBody(In, Offset, Length, Out.Get());
        // The close result is checked because a close can report an error from the writes before
        // it.
        if (const int Error = Out.Close(); Error != 0)
            throw EWriteError("the document could not be written", Error);
    } catch (...) {
        // A read, write or close failure all remove the new file before the exception goes on to
        // ExportXml.
        unlink(Path.c_str());
        throw;
    }
}

}  // namespace

std::string SidecarPath(const std::string& Dir, const std::string& FileName, const std::string& Id)
{
    const std::size_t Slash = FileName.rfind('/');
    const std::string Name = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
    // Same rule as SideFilePath: the base name of FileName, then Id and ".xml", under Dir with
    // exactly one slash.
    return Dir + (Dir.ends_with('/') ? "" : "/") + Name + "." + Id + ".xml";
}

std::vector<TSidecar> ExportXml(const std::string& FileName, const std::string& Dir, bool Force)
{
    const TFileStream File(FileName, TFileStream::TMode::OpenReadShared);
    const auto Source = check::FdSource(File.Handle());
    const check::TCheckResult Result = check::Check(*Source);
    std::vector<TSidecar> Sidecars;
    for (const char* Id : {"iXML", "axml"}) {
        const auto Chunk = std::find_if(Result.Chunks.begin(), Result.Chunks.end(), [Id](const check::TChunk& C) {
            return std::equal(C.Id.begin(), C.Id.end(), Id);
        });
        if (Chunk == Result.Chunks.end())
            continue;
        TSidecar S;
        S.Id = Id;
        S.Offset = Chunk->Offset;
        S.Stated = Chunk->Size;
        const std::uint64_t Body = Chunk->Offset + 8, Length = Source->Length();
        // Clamped as in SideFiles: the stated size, or less when the file ends inside the chunk,
        // or 0 when the body starts at or past the end.
        S.Present = Body >= Length ? 0 : std::min<std::uint64_t>(Chunk->Size, Length - Body);
        S.Path = SidecarPath(Dir, FileName, Id);
        try {
            // Only EFCreateError and EWriteError are caught; an EReadError leaves ExportXml, and
            // the entries gathered so far go with it.
            WriteSidecar(File.Handle(), Body, S.Present, S.Path, Force);
        } catch (const EFCreateError& Error) {
            S.Error = ErrorBoxText(Error.what());
        } catch (const EWriteError& Error) {
            S.Error = ErrorBoxText("Cannot write file \"" + FullPathOf(S.Path) + "\": " + Error.what() +
                                   (Error.Code() != 0 ? ". " + SystemErrorText(Error.Code()) : ""));
        }
        Sidecars.push_back(std::move(S));
    }
    return Sidecars;
}

}  // namespace wavpeek::tag
