// Chunks as they stand in the file and as they are written back.
#include "Chunks.h"

#include "Fields.h"
#include "FourCC.h"
#include "LittleEndian.h"

#include <algorithm>

namespace wavpeek::tag {

namespace {

// True only when Text has exactly four characters and each one equals the matching byte of Id, so
// "LIS" or "LISTX" never match "LIST".
bool Is(const TFourCC& Id, std::string_view Text)
{
    return Text.size() == 4 && std::equal(Id.begin(), Id.end(), Text.begin(),
                                          [](std::uint8_t A, char B) { return A == static_cast<std::uint8_t>(B); });
}

}  // namespace

// Returns a buffer of exactly Count bytes, filled by Source.ReadAt from Offset; Count is narrowed
// to size_t before the buffer is sized.
TBytes ReadBytes(const check::TByteSource& Source, std::uint64_t Offset, std::uint64_t Count)
{
    TBytes Bytes(static_cast<std::size_t>(Count));
    Source.ReadAt(Offset, Bytes.data(), Bytes.size());
    return Bytes;
}

// An 8-byte header, the body, and one pad byte when the size is odd: Size 5 gives 8 + 5 + 1 = 14.
std::uint64_t ChunkLength(const check::TChunk& Chunk)
{
    return 8 + Chunk.Size + (Chunk.Size % 2);
}

// Searches only the top-level Result.Chunks, never the children of a list; an empty ListType
// accepts the first chunk with Id, whatever it is.
const check::TChunk* FindChunk(const check::TCheckResult& Result, std::string_view Id, std::string_view ListType)
{
    for (const check::TChunk& Chunk : Result.Chunks)
        if (Is(Chunk.Id, Id) && (ListType.empty() || (Chunk.IsList && Is(Chunk.ListType, ListType))))
            return &Chunk;
    return nullptr;
}

// The buffer starts zeroed, so the pad byte needs no write of its own; Id is copied as given and
// is expected to be four bytes. A 3-byte body yields 8 + 3 + 1 = 12 bytes.
TBytes ChunkBytes(std::string_view Id, const TBytes& Body)
{
    TBytes Bytes(8 + Body.size() + Body.size() % 2, 0);
    std::copy(Id.begin(), Id.end(), Bytes.begin());
    PutU32Le(Bytes.data() + 4, static_cast<std::uint32_t>(Body.size()));
    std::copy(Body.begin(), Body.end(), Bytes.begin() + 8);
    return Bytes;
}

std::vector<TFieldValue> ReadFields(const check::TByteSource& Source, const check::TCheckResult& Result)
{
    std::vector<TFieldValue> Values;
    // A "bext" shorter than its fixed fields is left out, because BextFieldText reads at fixed
    // offsets within the body.
    if (const check::TChunk* Bext = FindChunk(Result, "bext"); Bext && Bext->Size >= BextFixed) {
        const TBytes Body = ReadBytes(Source, Bext->Offset + 8, Bext->Size);
        for (const TBextField& Field : BextFields())
            Values.push_back(
                {"bext." + std::string(Field.Name), Bext->Offset + 8 + Field.At, BextFieldText(Field, Body)});
    }
    if (const check::TChunk* Info = FindChunk(Result, "LIST", "INFO"))
        for (const check::TChunk& Entry : Info->Children) {
            // Each INFO value runs to its first NUL, or to the end of the body when it has none;
            // the offset given is that of the entry's body.
            const TBytes Body = ReadBytes(Source, Entry.Offset + 8, Entry.Size);
            const auto End = std::find(Body.begin(), Body.end(), std::uint8_t{0});
            Values.push_back({"INFO." + std::string(Entry.Id.begin(), Entry.Id.end()), Entry.Offset + 8,
                              std::string(Body.begin(), End)});
        }
    return Values;
}

}  // namespace wavpeek::tag
