// One planning pass: what to change, found from the lenient walk's result and its
// diagnoses; the changes themselves are planned in PlanPads.cpp and PlanSizes.cpp.
#include "PlanPass.h"

#include <algorithm>
#include <cctype>

namespace wavpeek::repair {

namespace {

// Errors of check that a repair takes away; every other error refuses it.
bool Repairable(const TDiagnostic& D, const TChunk* Data)
{
    if (D.Code == TCode::RiffSizeOver || D.Code == TCode::RiffSizeUnder)
        return true;
    // The samples end elsewhere than the size says, and the bytes prove where.
    if (D.Code == TCode::DataSizeWrong)
        return true;
    // A "data" chunk that overruns the file is a cut recording: the walk gave it the rest.
    return D.Code == TCode::ChunkOverrun && Data != nullptr && D.Offset == Data->Offset;
}

// The RIFF size's own diagnoses, which sizes that wrapped around at 4 GiB explain.
bool IsRiffSize(TCode Code)
{
    return Code == TCode::RiffSizeOver || Code == TCode::RiffSizeUnder || Code == TCode::RiffSizeOdd;
}

TFrames FramesOf(const TCheckResult& R)
{
    TFrames F;
    if (!R.Format)
        return F;
    F.Tag = EffectiveTag(*R.Format);
    F.Align = R.Format->BlockAlign;
    F.Linear = IsLinear(F.Tag);
    F.Known = F.Tag != FormatTag::Extensible && !FormatTagName(F.Tag).empty();
    if (R.Data && R.Data->SamplesPerBlock && R.Data->Blocks)
        F.BlockSamples = *R.Data->SamplesPerBlock;
    return F;
}

}  // namespace

TPlanner::TPlanner(const TCheckResult& R, const TByteSource& In, std::optional<std::uint64_t> DataSize, bool CutChunks)
    : R(R), In(In), WrappedSize(DataSize), CutChunks(CutChunks), Kept(R.Length), Frames(FramesOf(R))
{
}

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
            Refuse({D.Code, D.Offset, D.Message});
        return true;
    }
    for (const TChunk& C : R.Chunks)
        if (R.Data && C.Offset == R.Data->Offset)
            Data = &C;
    const std::uint64_t DataBody = Data ? Data->Offset + 8 : R.Length;
    // A copy cut inside a chunk after the data: that chunk cannot stay one.
    const TChunk* Cuttable = nullptr;
    for (const TChunk& C : R.Chunks)
        if (!WrappedSize && Data && !Cuttable && C.Offset > Data->Offset && C.BodyInFile < C.Size)
            Cuttable = &C;
    if (Cuttable && CutChunks) {
        Cut = Cuttable;
        Kept = Cut->Offset;
    }
    std::uint64_t Listed = 0;
    for (const TDiagnostic& D : R.Diagnostics) {
        // A byte that may or may not be a pad byte is left as it is, and all around it.
        if (D.Code == TCode::PadUndecided)
            Refuse({D.Code, D.Offset, D.Message});
        if (D.Severity != TSeverity::Error)
            continue;
        ++Listed;
        // With sizes that wrapped around, the walk read samples as chunks after "data".
        if (WrappedSize && (D.Offset >= DataBody || IsRiffSize(D.Code)))
            continue;
        if (Cut && (D.Offset >= Kept || IsRiffSize(D.Code)))
            continue;
        if (!Repairable(D, Data))
            Refuse({D.Code, D.Offset, D.Message});
    }
    if (Cuttable && !Cut && !Plan.Refusals.empty())
        Refuse(Refusal(TRefusalCode::CutChunk, Cuttable->Offset,
                       {ChunkName(*Cuttable), Bytes(R.Length - Cuttable->Offset)}));
    if (!WrappedSize && R.Errors > Listed)
        Refuse(Refusal(TRefusalCode::TooManyErrors, 0, {Num(R.Errors)}));
    if (!WrappedSize && R.UnlistedChunks != 0)
        Refuse(Refusal(TRefusalCode::TooManyChunks, 0, {Num(ListedChunkLimit)}));
    return !Plan.Refusals.empty();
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
    if (Cut) {
        std::string Id;
        for (const std::uint8_t Byte : Cut->Id)
            Id += std::isalnum(Byte) ? static_cast<char>(Byte) : '_';
        // An identifier of no letters or digits names nothing: the side file holds bytes.
        if (Id.find_first_not_of('_') == std::string::npos)
            Id = "bytes";
        const TSideFile Side{".wavpeek-cut-" + Id + "-" + Num(Kept), Kept, R.Length - Kept};
        Plan.Evidence.push_back({"cut-chunk",
                                 ChunkName(*Cut) + " states " + Bytes(Cut->Size) + " of body; the file ends " +
                                     Bytes(Cut->BodyInFile) + " into it, after every sample",
                                 Kept, R.Length});
        Change({Kept, TAction::Remove, "cut_chunk", ChunkName(*Cut) + " and what follows", Text(Bytes(Side.Length)),
                TValue(), "the file ends inside it: its bytes go to the side file FILE" + Side.Suffix});
        Plan.SideFiles.push_back(Side);
    }
    if (!Plan.Refused() && !Plan.Changes.empty() && !Frames.Known) {
        Refuse(Refusal(TRefusalCode::UnknownFormat, R.Format->Offset, {Hex(Frames.Tag, 4)}));
    }
    if (Plan.Refused()) {
        Plan.Changes.clear();
        Plan.Notes.clear();
        return std::move(Plan);
    }
    std::stable_sort(Plan.Changes.begin(), Plan.Changes.end(),
                     [](const TChange& A, const TChange& B) { return A.Offset < B.Offset; });
    Plan.Layout = TLayout(Edits, Kept);
    Plan.InPlace = Plan.Layout.KeepsPlaces(R.Length);
    return std::move(Plan);
}

TPlan PlanOnce(const TCheckResult& R, const TByteSource& In, std::optional<std::uint64_t> DataSize, bool CutChunks)
{
    return TPlanner(R, In, DataSize, CutChunks).Run();
}

}  // namespace wavpeek::repair
