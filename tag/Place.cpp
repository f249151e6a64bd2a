// Where the new chunks go: over the old ones where they fit, into adjacent padding,
// after the last chunk, or, when nothing else will do, moving what follows.
#include "Chunks.h"
#include "Fields.h"
#include "LittleEndian.h"
#include "Plan.h"
#include "SizeRules.h"

#include <algorithm>

namespace wavpeek::tag {

namespace {

// Runs of changed bytes closer than this are written as one.
constexpr std::size_t JoinGap = 8;

// When one of these follows a replaced chunk, it can take up the difference in length so that
// nothing moves.
bool IsPadding(const check::TChunk& Chunk)
{
    static const TFourCC Ids[] = {FourCC("JUNK"), FourCC("PAD "), FourCC("FLLR"), FourCC("pad ")};
    return std::find(std::begin(Ids), std::end(Ids), Chunk.Id) != std::end(Ids);
}

// Matches only a chunk that starts exactly at Offset; an offset inside a chunk or past the last
// gives null.
const check::TChunk* ChunkAt(const check::TCheckResult& R, std::uint64_t Offset)
{
    for (const check::TChunk& Chunk : R.Chunks)
        if (Chunk.Offset == Offset)
            return &Chunk;
    return nullptr;
}

// Only the bytes that differ from the file's are patched.
void PatchDifferences(const check::TByteSource& Source, std::uint64_t At, const TBytes& New, edit::TEdits& Edits)
{
    const TBytes Old = ReadBytes(Source, At, New.size());
    for (std::size_t I = 0; I < New.size();) {
        if (Old[I] == New[I]) {
            ++I;
            continue;
        }
        // Extends the run until more than JoinGap equal bytes follow the last difference; End
        // stays just past that difference. Example: differences at 0 and 9 (eight equal bytes
        // between) make one patch of 10 bytes, while differences at 0 and 10 make two.
        std::size_t End = I + 1, Same = 0;
        for (std::size_t J = End; J < New.size() && Same <= JoinGap; ++J) {
            Same = Old[J] == New[J] ? Same + 1 : 0;
            if (Same == 0)
                End = J + 1;
        }
        Edits.Patches[At + I] =
            TBytes(New.begin() + static_cast<std::ptrdiff_t>(I), New.begin() + static_cast<std::ptrdiff_t>(End));
        I = End;
    }
}

TBytes Joined(TBytes First, const TBytes& Second)
{
    First.insert(First.end(), Second.begin(), Second.end());
    return First;
}

std::string Size(std::uint64_t Value)
{
    return std::to_string(Value);
}

// A RIFF file that grows past 4 GiB becomes RF64: its sizes go in a "ds64" inserted
// after the head, so what follows moves and the file is written as a copy.
void ConvertToRf64(const check::TCheckResult& R, std::uint64_t NewLength, edit::TEdits& Edits, TTagPlan& Plan)
{
    // Counts the inserted "ds64": its 8-byte header plus its sizes body.
    NewLength += 8 + check::Ds64SizesLength;
    const std::uint64_t DataSize = R.Data->Size;
    TBytes Ds64 = ChunkBytes("ds64", TBytes(check::Ds64SizesLength, 0));
    // The body holds, in order, the RIFF size (the file less its 8-byte head), the data size and
    // the frame count, with 0 when the count is unknown.
    PutU64Le(Ds64.data() + 8, NewLength - 8);
    PutU64Le(Ds64.data() + 16, DataSize);
    PutU64Le(Ds64.data() + 24, R.Data->Frames.value_or(0));
    // Offset 12 is just past "RIFF", its size and the form type, so the "ds64" becomes the first
    // chunk.
    Edits.Insert(12, Ds64);
    TBytes Head = {'R', 'F', '6', '4', 0, 0, 0, 0};
    PutU32Le(Head.data() + 4, check::SizeInDs64);
    Edits.Patches[0] = Head;
    TBytes Field(4);
    PutU32Le(Field.data(), check::SizeInDs64);
    // The data chunk's 32-bit size field gets the marker too; its real size now lives only in
    // "ds64".
    Edits.Patches[R.Data->Offset + 4] = Field;
    Plan.Changes.push_back({0, "RIFF identifier", "RIFF", "RF64", true});
    Plan.Changes.push_back({4, "RIFF size", Size(R.RiffSize), Size(check::SizeInDs64), false});
    Plan.Changes.push_back({12, "\"ds64\" chunk", std::nullopt,
                            Size(Ds64.size()) + " bytes inserted: the file is " + Size(NewLength) +
                                " bytes long, too long for 32-bit sizes",
                            false});
    Plan.Changes.push_back({R.Data->Offset + 4, "\"data\" size", Size(R.Data->SizeField),
                            Size(check::SizeInDs64) + " (" + Size(DataSize) + " in \"ds64\")", false});
}

}  // namespace

void Place(const check::TByteSource& Source, const check::TCheckResult& R,
           const std::vector<TReplacement>& Replacements, TTagPlan& Plan)
{
    edit::TEdits Edits;
    // Appended chunks go into the edits without a copy of their own: a document may be
    // hundreds of megabytes.
    TBytes LastGrowth;
    std::vector<const TBytes*> Appended;
    std::uint64_t Removed = 0;
    for (const TReplacement& Rep : Replacements) {
        // A replacement with no offset is appended at the input's end, which is why its change
        // reports R.Length.
        if (!Rep.At) {
            Plan.Changes.push_back(
                {R.Length, "\"" + Rep.Id + "\" chunk", std::nullopt, Size(Rep.New.size()) + " bytes appended", false});
            Appended.push_back(&Rep.New);
            continue;
        }
        const std::uint64_t At = *Rep.At, Length = Rep.OldLength, New = Rep.New.size();
        // Null unless a chunk begins exactly where this one ends.
        const check::TChunk* Next = ChunkAt(R, At + Length);
        if (New == Length) {
            PatchDifferences(Source, At, Rep.New, Edits);
        } else if (Next != nullptr && IsPadding(*Next) && Length + ChunkLength(*Next) >= New + 8) {
            // The padding after it takes up the difference.
            const std::uint64_t Span = Length + ChunkLength(*Next);
            const std::string Id(Next->Id.begin(), Next->Id.end());
            // Example: a 100-byte chunk followed by a 50-byte padding chunk gives a span of 150. A
            // 120-byte replacement leaves 150 - 120 - 8 = 22 bytes for the padding's body, and the
            // padding keeps its own identifier.
            PatchDifferences(Source, At, Joined(Rep.New, ChunkBytes(Id, TBytes(Span - New - 8, 0))), Edits);
            Plan.Changes.push_back(
                {Next->Offset, "\"" + Id + "\" size", Size(Next->Size), Size(Span - New - 8), false});
        } else if (New + 8 <= Length) {
            // Smaller, or gone: the bytes it frees become padding, and nothing moves.
            PatchDifferences(Source, At, Joined(Rep.New, ChunkBytes("JUNK", TBytes(Length - New - 8, 0))), Edits);
            // Example: Length 100 and New 60 put a "JUNK" with a 32-byte body at At + 60. A
            // removal (New 0) turns the whole span into padding. Freeing fewer than 8 bytes cannot
            // hold a header and falls through to the moving branch.
            Plan.Changes.push_back({At + New, "\"JUNK\" size", std::nullopt, Size(Length - New - 8), false});
        } else if (At + Length == R.Length && New > Length) {
            // The last chunk grows into what is appended.
            PatchDifferences(Source, At, TBytes(Rep.New.begin(), Rep.New.begin() + static_cast<std::ptrdiff_t>(Length)),
                             Edits);
            // The first Length bytes overwrite the chunk; the rest is kept and inserted at the
            // input's end, ahead of any appended chunk.
            LastGrowth.assign(Rep.New.begin() + static_cast<std::ptrdiff_t>(Length), Rep.New.end());
        } else {
            // Example: Length 100 and New 104 patch 100 bytes and insert 4 at At + 100. Length 100
            // and New 95 patch 95 bytes and drop the 5 offsets that follow.
            const std::size_t Kept = static_cast<std::size_t>(std::min(New, Length));
            Edits.Patches[At] = TBytes(Rep.New.begin(), Rep.New.begin() + static_cast<std::ptrdiff_t>(Kept));
            if (New > Length)
                Edits.Insert(At + Length, TBytes(Rep.New.begin() + static_cast<std::ptrdiff_t>(Kept), Rep.New.end()));
            for (std::uint64_t Gone = At + New; Gone < At + Length; ++Gone)
                Edits.Drops.insert(Gone);
            Removed += Length - std::min(New, Length);
            Plan.Changes.push_back({At, "\"" + Rep.Id + "\" length", Size(Length), Size(New), false});
        }
    }
    std::uint64_t Inserted = LastGrowth.size();
    if (!LastGrowth.empty())
        Edits.Insert(R.Length, LastGrowth);
    for (const TBytes* Bytes : Appended) {
        Inserted += Bytes->size();
        Edits.Insert(R.Length, *Bytes);
    }
    // Inserts at R.Length were already counted from LastGrowth and Appended, so they are skipped
    // here.
    for (const auto& [At, Bytes] : Edits.Inserts)
        if (At != R.Length)
            Inserted += Bytes.size();
    const std::uint64_t NewLength = R.Length + Inserted - Removed;
    if (NewLength != R.Length) {
        if (R.Kind == check::TKind::Riff) {
            // ConvertToRf64 adds its own edits and size patches, so the layout is built after it.
            // The file is always written as a copy, because the inserted "ds64" moves everything
            // after the head.
            if (NewLength - 8 > check::Max32) {
                ConvertToRf64(R, NewLength, Edits, Plan);
                Plan.Layout = edit::TLayout(Edits, R.Length);
                Plan.InPlace = false;
                return;
            }
            TBytes Field(4);
            PutU32Le(Field.data(), static_cast<std::uint32_t>(NewLength - 8));
            Edits.Patches[4] = Field;
            Plan.Changes.push_back({4, "RIFF size", Size(R.RiffSize), Size(NewLength - 8), false});
        } else {
            // In an RF64 input the real RIFF size sits in the "ds64" at 12, 8 bytes into the
            // chunk, which is offset 20.
            const check::TChunk* Ds64 = ChunkAt(R, 12);
            if (Ds64 == nullptr || Ds64->Id != FourCC("ds64") || !R.Ds64) {
                Plan.Refusal = "the file has no \"ds64\" chunk at 12 to state its new size in";
                return;
            }
            TBytes Field(8);
            PutU64Le(Field.data(), NewLength - 8);
            Edits.Patches[20] = Field;
            Plan.Changes.push_back({20, "ds64 RIFF size", Size(R.RiffSize), Size(NewLength - 8), false});
        }
    }
    Plan.Layout = edit::TLayout(Edits, R.Length);
    const auto& Pieces = Plan.Layout.Pieces();
    // In place only when no input byte changes offset: each piece either brings its own bytes or
    // is read from where it stays.
    Plan.InPlace = std::all_of(Pieces.begin(), Pieces.end(),
                               [](const edit::TPiece& Piece) { return !Piece.Own.empty() || Piece.At == Piece.From; });
}

}  // namespace wavpeek::tag
