/*
 * Exports the first "iXML" and the first "axml" chunk body of a recording to side files named
 * after it. Check's walk finds the chunks, and the bytes taken are clamped to what the file holds.
 * Edit's RefuseExisting and WriteSideFile write them. Failures to create or write a side file are
 * kept in that entry's Error rather than thrown.
 */
#include "SideFiles.h"

#include "Edit.h"
#include "Errors.h"
#include "Streams.h"
#include "WavCheck.h"

#include <algorithm>

namespace wavpeek::tag {

std::string SideFilePath(const std::string& Dir, const std::string& FileName, const std::string& Id)
{
    const std::size_t Slash = FileName.rfind('/');
    const std::string Name = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
    // Example: Dir "out", FileName "a/b.wav" and Id "iXML" give "out/b.wav.iXML.xml"; with Dir
    // "out/" no second slash is added.
    return Dir + (Dir.ends_with('/') ? "" : "/") + Name + "." + Id + ".xml";
}

std::vector<TXmlSideFile> ExportXml(const std::string& FileName, const std::string& Dir, bool Force)
{
    const TFileStream File(FileName, TFileStream::TMode::OpenReadShared);
    const auto Source = check::FdSource(File.Handle());
    const check::TCheckResult Result = check::Check(*Source);
    std::vector<TXmlSideFile> Sides;
    for (const char* Id : {"iXML", "axml"}) {
        const auto Chunk = std::find_if(Result.Chunks.begin(), Result.Chunks.end(), [Id](const check::TChunk& C) {
            return std::equal(C.Id.begin(), C.Id.end(), Id);
        });
        if (Chunk == Result.Chunks.end())
            continue;
        TXmlSideFile S;
        S.Id = Id;
        S.Offset = Chunk->Offset;
        S.Stated = Chunk->Size;
        const std::uint64_t Body = Chunk->Offset + 8, Length = Source->Length();
        // Example: a chunk at 1000 stating 500 bytes in a 1200-byte file has its body at 1008, so
        // 192 bytes are present.
        S.Present = Body >= Length ? 0 : std::min<std::uint64_t>(Chunk->Size, Length - Body);
        S.Path = SideFilePath(Dir, FileName, Id);
        try {
            if (!Force)
                edit::RefuseExisting(S.Path, "File exists; --force replaces it");
            // Skipping RefuseExisting under Force lets WriteSideFile replace an existing file.
            edit::WriteSideFile(File.Handle(), Body, S.Present, S.Path, "the document", Force);
        } catch (const EFCreateError& Error) {
            S.Error = ErrorBoxText(Error.what());
        } catch (const EWriteError& Error) {
            S.Error = ErrorBoxText("Cannot write file \"" + FullPathOf(S.Path) + "\": " + Error.what() +
                                   (Error.Code() != 0 ? ". " + SystemErrorText(Error.Code()) : ""));
        }
        Sides.push_back(std::move(S));
    }
    return Sides;
}

}  // namespace wavpeek::tag
