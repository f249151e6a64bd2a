// One planning pass: what to change, found from the lenient walk's result and its
// diagnoses.
#include "Planner.h"

#include "Diagnostics.h"
#include "LittleEndian.h"
#include "Rules.h"
#include "SizeRules.h"

#include <algorithm>
#include <cstdio>

namespace wavpeek::repair {

namespace {

using namespace wavpeek::check;

constexpr std::uint64_t Max32 = 0xFFFFFFFF;
constexpr std::uint64_t Ds64Size = 28;

// Errors of check that a repair takes away; every other error refuses it.
bool Repairable(const TDiagnostic& D, const TChunk* Data)
{
    if (D.Code == "riff-size-over" || D.Code == "riff-size-under")
        return true;
    // A "data" chunk that overruns the file is a cut recording: the walk gave it the rest.
    return D.Code == "chunk-overrun" && Data != nullptr && D.Offset == Data->Offset;
}

TValue Number(std::uint64_t Value)
{
    return {Value, {}};
}

TValue Text(std::string Value)
{
    return {std::nullopt, std::move(Value)};
}

std::string Hex(std::uint8_t Byte)
{
    char Text[8];
    std::snprintf(Text, sizeof Text, "0x%02x", Byte);
    return Text;
}

std::string Chunk(const TChunk& C)
{
    return Quoted(C.Id) + " at " + Num(C.Offset);
}

// What the format's frames are made of, for the counts a repair writes.
struct TFrames {
    std::uint16_t Tag = 0;
    std::uint32_t Align = 0;
    std::uint32_t BlockSamples = 0;  // for a block-coded format; 0 otherwise
    bool Linear = false;
    bool Known = false;
};

TFrames FramesOf(const TCheckResult& R)
{
    TFrames F;
    if (!R.Format)
        return F;
    F.Tag = EffectiveTag(*R.Format);
    F.Align = R.Format->BlockAlign;
    F.Linear = IsLinear(F.Tag);
    F.Known = F.Tag != 0xFFFE && !FormatTagName(F.Tag).empty();
    if (R.Data && R.Data->SamplesPerBlock && R.Data->Blocks)
        F.BlockSamples = *R.Data->SamplesPerBlock;
    return F;
}

// One planning pass over one check result.
class TPlanner {
public:
    TPlanner(const TCheckResult& R, const TByteSource& In, std::optional<std::uint64_t> DataSize)
        : R(R), In(In), WrappedSize(DataSize), Frames(FramesOf(R))
    {
    }

    TPlan Run();

private:
    void Refuse(std::string Code, std::uint64_t Offset, std::string Message)
    {
        Plan.Refusals.push_back({std::move(Code), Offset, std::move(Message)});
    }
    void Change(TChange C) { Plan.Changes.push_back(std::move(C)); }
    void SetField(std::uint64_t Offset, int Width, std::uint64_t Old, std::uint64_t New, std::string Field,
                  std::string Name, std::string Reason);
    void PutU32(std::uint8_t* P, std::uint32_t V) const { R.Kind == TKind::Rifx ? PutU32Be(P, V) : PutU32Le(P, V); }

    bool RefuseOnDiagnoses();
    std::int64_t FixLevel(const std::vector<TChunk>& Chunks);
    void FixData();
    void FixFact();
    void FixRiffSize();
    void ConvertToRf64(std::uint64_t Length);
    std::uint64_t SampleCount() const;

    const TCheckResult& R;
    const TByteSource& In;
    const std::optional<std::uint64_t> WrappedSize;
    const TFrames Frames;
    TPlan Plan;
    TEdits Edits;
    const TChunk* Data = nullptr;       // the first "data" chunk, at the top level
    std::uint64_t DataSize = 0;         // as repaired
    std::uint64_t StoredDataSize = 0;   // as the file gives it, "ds64" included
    bool DataChanged = false;
    std::optional<std::uint64_t> FactLength;  // as repaired
};

void TPlanner::SetField(std::uint64_t Offset, int Width, std::uint64_t Old, std::uint64_t New, std::string Field,
                        std::string Name, std::string Reason)
{
    TBytes Bytes(static_cast<std::size_t>(Width));
    if (Width == 8)
        PutU64Le(Bytes.data(), New);
    else
        PutU32(Bytes.data(), static_cast<std::uint32_t>(New));
    Edits.Patches[Offset] = Bytes;
    std::erase_if(Plan.Changes, [&](const TChange& C) { return C.Offset == Offset && C.Action == TAction::Set; });
    Change({Offset, TAction::Set, std::move(Field), std::move(Name), Number(Old), Number(New), std::move(Reason)});
}

bool TPlanner::RefuseOnDiagnoses()
{
    if (R.Kind == TKind::Unknown || R.Length < 12) {
        for (const TDiagnostic& D : R.Diagnostics)
            Refuse(D.Code, D.Offset, D.Message);
        return true;
    }
    for (const TChunk& C : R.Chunks)
        if (R.Data && C.Offset == R.Data->Offset)
            Data = &C;
    const std::uint64_t DataBody = Data ? Data->Offset + 8 : R.Length;
    std::uint64_t Listed = 0;
    for (const TDiagnostic& D : R.Diagnostics) {
        if (D.Severity != TSeverity::Error)
            continue;
        ++Listed;
        // With sizes that wrapped around, the walk read samples as chunks after "data".
        if (WrappedSize && (D.Offset >= DataBody || D.Code.starts_with("riff-size")))
            continue;
        if (!Repairable(D, Data))
            Refuse(D.Code, D.Offset, D.Message);
    }
    if (!WrappedSize && R.Errors > Listed)
        Refuse("too-many-errors", 0, "check found " + Num(R.Errors) + " errors, more than it lists");
    if (!WrappedSize && R.UnlistedChunks != 0)
        Refuse("too-many-chunks", 0,
               "the file has more than " + Num(ListedChunkLimit) + " chunks; repair works on files whose every chunk it lists");
    return !Plan.Refusals.empty();
}

// Pad bytes at one level and the sizes of the lists that hold them; returns how many
// bytes the level grows by.
std::int64_t TPlanner::FixLevel(const std::vector<TChunk>& Chunks)
{
    std::int64_t Growth = 0;
    for (const TChunk& C : Chunks) {
        // The data's size and pad are its own repair; after it, sizes that wrapped around
        // made the walk read samples as chunks.
        if (&C == Data && WrappedSize)
            break;
        if (&C == Data)
            continue;
        if (C.BodyInFile != C.Size)
            continue;  // refused already
        std::uint64_t Size = C.Size;
        const std::uint64_t BodyEnd = C.Offset + 8 + C.Size;
        if (C.IsList && !C.Children.empty()) {
            const std::int64_t Inner = FixLevel(C.Children);
            Growth += Inner;
            if (Inner != 0) {
                Size = C.Size + static_cast<std::uint64_t>(Inner);
                SetField(C.Offset + 4, 4, C.Size, Size, "chunk_size", Quoted(C.Id) + " size",
                         "pad bytes inside " + Chunk(C) + " change its length");
            }
        }
        const bool HadPad = C.Pad == TPad::Zero || C.Pad == TPad::NonZero;
        const std::string PadName = "pad byte after " + Chunk(C);
        if (NeedsPad(Size) && !HadPad) {
            Edits.Insert(BodyEnd, {0});
            ++Growth;
            Change({BodyEnd, TAction::Insert, "pad_byte", PadName, TValue(), Text("0x00"),
                    Quoted(C.Id) + " has odd size " + Num(Size) + " and no pad byte"});
        } else if (NeedsPad(Size) && C.Pad == TPad::NonZero) {
            Edits.Patches[BodyEnd] = {0};
            Change({BodyEnd, TAction::Set, "pad_byte", PadName, Text(Hex(C.PadValue)), Text("0x00"),
                    "pad bytes are zero"});
        } else if (!NeedsPad(Size) && HadPad) {
            Edits.Drops.insert(BodyEnd);
            --Growth;
            Change({BodyEnd, TAction::Remove, "pad_byte", PadName, Text(Hex(C.PadValue)), TValue(),
                    Quoted(C.Id) + " has even size " + Num(Size) + " now and needs no pad byte"});
        }
    }
    return Growth;
}

void TPlanner::FixData()
{
    const std::uint64_t Body = Data->Offset + 8;
    const bool Rf64 = R.Ds64.has_value();
    StoredDataSize = Rf64 && Data->SizeField == Max32 ? R.Ds64->DataSize : Data->SizeField;
    std::string Reason;
    if (WrappedSize) {
        DataSize = *WrappedSize;
        Reason = "the file is over 4 GiB and the 32-bit size wrapped around: the data holds " + Bytes(DataSize);
    } else if (Data->Placeholder) {
        DataSize = Data->Size;
        Reason = "the header was never finalised: " + Bytes(DataSize) + " of data run to the end of the file";
    } else if (Data->BodyInFile < Data->Size) {
        DataSize = Data->BodyInFile;
        Reason = "the file was cut: it holds " + Num(DataSize) + " of the " + Num(Data->Size) + " bytes stated";
    } else {
        DataSize = Data->Size;
    }
    DataChanged = DataSize != StoredDataSize;
    if (!DataChanged) {
        // Not repaired, so its pad byte is like any other chunk's.
        const std::vector<TChunk> Alone{*Data};
        FixLevel(Alone);
        return;
    }
    if (Rf64 && Data->SizeField == Max32) {
        SetField(28, 8, R.Ds64->DataSize, DataSize, "ds64_data_size", "ds64 data size", Reason);
    } else if (DataSize < Max32) {
        SetField(Data->Offset + 4, 4, Data->SizeField, DataSize, "data_size", "\"data\" size", Reason);
        if (Rf64 && R.Ds64->DataSize != DataSize)
            SetField(28, 8, R.Ds64->DataSize, DataSize, "ds64_data_size", "ds64 data size", Reason);
    } else if (Rf64) {
        SetField(Data->Offset + 4, 4, Data->SizeField, Max32, "data_size", "\"data\" size",
                 "the data's size is over 4 GiB: it goes in \"ds64\"");
        SetField(28, 8, R.Ds64->DataSize, DataSize, "ds64_data_size", "ds64 data size", Reason);
    }
    // Plain RIFF over 4 GiB: ConvertToRf64 places the size.
    const std::uint64_t End = Body + DataSize;
    if (NeedsPad(DataSize)) {
        const std::string Name = "pad byte after " + Chunk(*Data);
        std::uint8_t Next = 0;
        if (End < R.Length)
            In.ReadAt(End, &Next, 1);
        if (End >= R.Length) {
            Edits.Insert(End, {0});
            Change({End, TAction::Insert, "pad_byte", Name, TValue(), Text("0x00"),
                    "the data's " + Bytes(DataSize) + " are an odd number"});
        } else if (Next != 0) {
            Edits.Patches[End] = {0};
            Change({End, TAction::Set, "pad_byte", Name, Text(Hex(Next)), Text("0x00"), "pad bytes are zero"});
        }
    }
    if (Frames.Align != 0 && DataSize % Frames.Align != 0)
        Plan.Notes.push_back("\"data\" ends in " + Bytes(DataSize % Frames.Align) + " of a partial " +
                             (Frames.BlockSamples != 0 ? "block" : "frame") + " (" + Num(Frames.Align) +
                             " bytes each); they stay in the data as the file holds them, and check warns about them");
}

void TPlanner::FixFact()
{
    FactLength.reset();
    if (!R.Fact || !R.Fact->SampleLength || Frames.BlockSamples == 0 || Frames.Align == 0)
        return;
    const std::uint64_t Length = *R.Fact->SampleLength;
    FactLength = Length;
    const std::uint64_t Blocks = DataSize / Frames.Align;
    const std::uint64_t Held = Blocks * Frames.BlockSamples;
    // As check measures it: only the last block may be padding.
    if ((Length <= Held && Length + Frames.BlockSamples > Held) || Held > Max32)
        return;
    FactLength = Held;
    SetField(R.Fact->Offset + 8, 4, Length, Held, "fact_sample_length", "\"fact\" sample length",
             "the " + Num(Blocks) + " whole blocks of \"data\" hold " + Num(Held) + " samples (" +
                 Num(Frames.BlockSamples) + " a block), of which only the last block's can be padding");
}

std::uint64_t TPlanner::SampleCount() const
{
    if (Frames.Align == 0)
        return 0;
    if (Frames.Linear)
        return DataSize / Frames.Align;
    if (FactLength)
        return *FactLength;
    return DataSize / Frames.Align * Frames.BlockSamples;
}

void TPlanner::ConvertToRf64(std::uint64_t Length)
{
    // A "JUNK" chunk right after the head, as writers reserve it for this: it becomes
    // "ds64" in place, and what it has beyond 28 bytes stays "JUNK".
    const TChunk* Junk = nullptr;
    if (!R.Chunks.empty() && R.Chunks.front().Offset == 12 && (R.Chunks.front().Id == FourCC("JUNK") ||
                                                                R.Chunks.front().Id == FourCC("junk")))
        Junk = &R.Chunks.front();
    if (Junk && (Junk->BodyInFile != Junk->Size || Junk->Size < Ds64Size ||
                 (Junk->Size != Ds64Size && Junk->Size < Ds64Size + 8)))
        Junk = nullptr;
    if (!Junk)
        Length += 8 + Ds64Size;
    TBytes Ds64(8 + Ds64Size, 0);
    std::copy_n("ds64", 4, Ds64.begin());
    PutU32Le(Ds64.data() + 4, Ds64Size);
    PutU64Le(Ds64.data() + 8, Length - 8);
    PutU64Le(Ds64.data() + 16, DataSize);
    PutU64Le(Ds64.data() + 24, SampleCount());
    const std::string Why = "the file is " + Num(Length) + " bytes long, too long for 32-bit sizes";
    Edits.Patches[0] = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF};
    Change({0, TAction::Set, "riff_id", "RIFF identifier", Text("RIFF"), Text("RF64"), Why});
    Change({4, TAction::Set, "riff_size", "RIFF size", Number(R.RiffSizeField), Number(Max32),
            "the real size goes in \"ds64\""});
    if (Junk) {
        if (Junk->Size > Ds64Size) {
            Ds64.insert(Ds64.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 0});
            PutU32Le(Ds64.data() + Ds64.size() - 4, static_cast<std::uint32_t>(Junk->Size - Ds64Size - 8));
        }
        Edits.Patches[12] = Ds64;
        Change({12, TAction::Set, "ds64", "chunk identifier", Text(std::string(Junk->Id.begin(), Junk->Id.end())),
                Text("ds64"), "its writer reserved it for the 64-bit sizes"});
    } else {
        Edits.Insert(12, Ds64);
        Change({12, TAction::Insert, "ds64", "\"ds64\" chunk", TValue(), Text(Num(8 + Ds64Size) + " bytes"),
                "64-bit sizes need it right after the head; what follows moves by 36 bytes"});
    }
    // Inserted, its fields go in at 12; made of "JUNK", they replace what it held.
    const auto Put = [&](std::uint64_t At, std::string Key, std::string Name, std::uint64_t Value,
                           std::string Reason) {
        if (!Junk)
            return Change({12, TAction::Insert, std::move(Key), std::move(Name), TValue(), Number(Value), std::move(Reason)});
        std::uint8_t Old[8];
        In.ReadAt(At, Old, 8);
        Change({At, TAction::Set, std::move(Key), std::move(Name), Number(GetU64Le(Old)), Number(Value),
                std::move(Reason)});
    };
    Put(20, "ds64_riff_size", "ds64 RIFF size", Length - 8, Why);
    Put(28, "ds64_data_size", "ds64 data size", DataSize, "the data's real size");
    Put(36, "ds64_sample_count", "ds64 sample count", SampleCount(), "the frames the data holds");
    Edits.Patches[Data->Offset + 4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::erase_if(Plan.Changes, [&](const TChange& C) { return C.Offset == Data->Offset + 4; });
    Change({Data->Offset + 4, TAction::Set, "data_size", "\"data\" size", Number(Data->SizeField), Number(Max32),
            "the real size, " + Num(DataSize) + ", goes in \"ds64\""});
}

void TPlanner::FixRiffSize()
{
    const std::uint64_t Length = TLayout(Edits, R.Length).Length();
    const std::uint64_t Size = Length - 8;
    const bool Plain = R.Kind == TKind::Riff || R.Kind == TKind::Rifx;
    if (Plain && (Size > Max32 || DataSize >= Max32)) {
        if (R.Kind == TKind::Rifx)
            return Refuse("too-long", 4, "the file needs sizes over 32 bits, which a big-endian RIFX file cannot hold");
        return ConvertToRf64(Length);
    }
    const std::uint64_t Stated = Plain ? R.RiffSizeField : R.RiffSize;
    if (Stated == Size)
        return;
    // The chunks must reach the end of the file for the size to be theirs.
    if (!WrappedSize) {
        const TChunk& Last = R.Chunks.back();
        const std::uint64_t LastEnd = &Last == Data && DataChanged
                                          ? R.Length
                                          : Last.Offset + 8 + Last.BodyInFile +
                                                (Last.Pad == TPad::Zero || Last.Pad == TPad::NonZero ? 1 : 0);
        if (LastEnd < R.Length)
            return Refuse("trailing-bytes", LastEnd,
                          "the " + Bytes(R.Length - LastEnd) + " from " + Num(LastEnd) +
                              " to the end of the file are not a chunk: a RIFF size cannot account for them");
    }
    const std::string Reason = "the file is " + Num(Length) + " bytes long and its chunks end there";
    if (Plain)
        SetField(4, 4, R.RiffSizeField, Size, "riff_size", "RIFF size", Reason);
    else
        SetField(20, 8, R.RiffSize, Size, "ds64_riff_size", "ds64 RIFF size", Reason);
}

TPlan TPlanner::Run()
{
    if (RefuseOnDiagnoses() || !Data || !R.Format)
        return std::move(Plan);
    FixLevel(R.Chunks);
    FixData();
    FixFact();
    if (R.Ds64 && DataChanged && R.Ds64->SampleCount != SampleCount())
        SetField(36, 8, R.Ds64->SampleCount, SampleCount(), "ds64_sample_count", "ds64 sample count",
                 "the frames the repaired data holds");
    FixRiffSize();
    if (!Plan.Refused() && !Plan.Changes.empty() && !Frames.Known) {
        char Tag[8];
        std::snprintf(Tag, sizeof Tag, "0x%04x", Frames.Tag);
        Refuse("unknown-format", R.Format->Offset,
               "format " + std::string(Tag) + " is not one repair knows: where its data ends would be a guess");
    }
    if (Plan.Refused()) {
        Plan.Changes.clear();
        Plan.Notes.clear();
        return std::move(Plan);
    }
    std::stable_sort(Plan.Changes.begin(), Plan.Changes.end(),
                     [](const TChange& A, const TChange& B) { return A.Offset < B.Offset; });
    Plan.Layout = TLayout(Edits, R.Length);
    Plan.InPlace = Plan.Layout.KeepsPlaces(R.Length);
    return std::move(Plan);
}

}  // namespace

TPlan PlanOnce(const TCheckResult& R, const TByteSource& In, std::optional<std::uint64_t> DataSize)
{
    return TPlanner(R, In, DataSize).Run();
}

}  // namespace wavpeek::repair
