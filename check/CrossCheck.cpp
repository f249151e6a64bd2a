/*
 * Runs after the walk, when every chunk has been decoded, to link what separate chunks say. It
 * gathers the decoded chunks by kind from the whole tree and takes the rate, channels and frames
 * from the format and data. It then fills derived fields and diagnoses disagreements. The gathered
 * lists point into State.Result.Chunks, so that tree must not change while they are in use. Cue
 * points get their seconds before labels join them; loops, peaks and digests are weighed against
 * the data.
 */
#include "CrossCheck.h"

#include "Decoders.h"
#include "Hex.h"

#include <algorithm>

namespace wavpeek::check {

namespace {

// The listed chunks whose decoded fields another part of the file bears on.
struct TFound {
    // Each list is in file order, parents before their children.
    std::vector<TChunk*> Bexts, Cues, Labels, Samplers, Peaks, Md5s;
};

// Recurses into children, so chunks inside a "LIST" are gathered too.
void Collect(std::vector<TChunk>& Chunks, TFound& Found)
{
    for (TChunk& Chunk : Chunks) {
        const TChunkFields& F = Chunk.Fields;
        std::vector<TChunk*>* List = std::holds_alternative<TBext>(F)      ? &Found.Bexts
                                     : std::holds_alternative<TCue>(F)     ? &Found.Cues
                                     : std::holds_alternative<TLabel>(F)   ? &Found.Labels
                                     : std::holds_alternative<TSampler>(F) ? &Found.Samplers
                                     : std::holds_alternative<TPeak>(F)    ? &Found.Peaks
                                     : std::holds_alternative<TMd5>(F)     ? &Found.Md5s
                                                                           : nullptr;
        if (List)
            List->push_back(&Chunk);
        Collect(Chunk.Children, Found);
    }
}

// What the format and the data give the checks: both only when they can be trusted.
struct TMeasures {
    // Absent for a rate of 0, so no division by it follows.
    std::optional<std::uint32_t> Rate;
    std::optional<std::uint16_t> Channels;
    std::optional<std::uint64_t> Frames;
};

TMeasures Measure(const TCheckResult& R)
{
    TMeasures M;
    // The format counts only when its chunk both states and holds the 16 basic bytes.
    if (R.Format && std::min(R.Format->ChunkSize, R.Format->BodyInFile) >= 16) {
        if (R.Format->SampleRate != 0)
            M.Rate = R.Format->SampleRate;
        M.Channels = R.Format->Channels;
    }
    if (R.Data)
        M.Frames = R.Data->Frames;
    return M;
}

void JoinLabels(TCheckState& State, const TFound& Found)
{
    std::vector<std::pair<std::uint32_t, TCuePoint*>> Points;
    // A label with no matching point is only reported when no chunk went unlisted and no "cue "
    // was cut, since the point could be in either.
    bool AllKnown = State.Result.UnlistedChunks == 0;
    for (TChunk* Chunk : Found.Cues) {
        TCue& Cue = std::get<TCue>(Chunk->Fields);
        AllKnown = AllKnown && !Cue.Cut;
        for (TCuePoint& Point : Cue.Points)
            Points.emplace_back(Point.Id, &Point);
    }
    // Stable, so among duplicate ids the first in file order stays first and lower_bound finds it.
    std::stable_sort(Points.begin(), Points.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    for (TChunk* Chunk : Found.Labels) {
        const TLabel& Label = std::get<TLabel>(Chunk->Fields);
        const auto Match = std::lower_bound(Points.begin(), Points.end(), Label.CueId,
                                            [](const auto& Entry, std::uint32_t Id) { return Entry.first < Id; });
        if (Match != Points.end() && Match->first == Label.CueId) {
            TCuePoint& Point = *Match->second;
            // A length is kept from the first label that gives one, and each text from the first
            // "labl" or "note".
            if (Label.Length)
                Point.Length = Point.Length.value_or(*Label.Length);
            else if (Chunk->Id == FourCC("labl") && !Point.Label)
                Point.Label = Label.Text;
            else if (Chunk->Id == FourCC("note") && !Point.Note)
                Point.Note = Label.Text;
        } else if (AllKnown && State.Wants(TCode::LabelWithoutCue)) {
            // Points left out of a cut "cue " or an unlisted one could be the ones named.
            State.Diagnose(TCode::LabelWithoutCue, Chunk->Offset,
                           ChunkName(*Chunk) + " belongs to cue point " + Num(Label.CueId) +
                               ", which no \"cue \" chunk has",
                           {{"cue_id", Label.CueId}});
        }
    }
}

void PlaceCuePoints(TCheckState& State, const TFound& Found, const TMeasures& M)
{
    for (TChunk* Chunk : Found.Cues) {
        std::vector<TCuePoint>& Points = std::get<TCue>(Chunk->Fields).Points;
        for (std::size_t I = 0; I < Points.size(); ++I) {
            TCuePoint& Point = Points[I];
            if (M.Rate)
                Point.Seconds = static_cast<double>(Point.Position) / *M.Rate;
            if (M.Frames && Point.Position > *M.Frames && State.Wants(TCode::CuePastDataEnd))
                State.Diagnose(TCode::CuePastDataEnd, Chunk->Offset + 8 + 4 + 24 * I,
                               "cue point " + Num(Point.Id) + " of " + ChunkName(*Chunk) + " is at sample " +
                                   Num(Point.Position) + ", past the end of the data at " + Num(*M.Frames),
                               {{"position", Point.Position}, {"frames", *M.Frames}});
        }
    }
}

void CheckLoops(TCheckState& State, const TFound& Found, const TMeasures& M)
{
    if (!M.Frames)
        return;
    for (TChunk* Chunk : Found.Samplers) {
        const std::vector<TLoop>& Loops = std::get<TSampler>(Chunk->Fields).Loops;
        for (std::size_t I = 0; I < Loops.size(); ++I)
            if (Loops[I].End >= *M.Frames && State.Wants(TCode::LoopPastDataEnd))
                State.Diagnose(TCode::LoopPastDataEnd, Chunk->Offset + 8 + 36 + 24 * I,
                               "loop " + Num(I + 1) + " of " + ChunkName(*Chunk) + " ends at sample " +
                                   Num(Loops[I].End) + ", beyond the " + Num(*M.Frames) + " frames of the data",
                               {{"end", Loops[I].End}, {"frames", *M.Frames}});
    }
}

void CheckPeaks(TCheckState& State, const TFound& Found, const TMeasures& M)
{
    for (TChunk* Chunk : Found.Peaks) {
        const TPeak& Peak = std::get<TPeak>(Chunk->Fields);
        if (M.Channels && (Peak.Room != *M.Channels || Peak.Uneven))
            State.Diagnose(TCode::PeakChannels, Chunk->Offset,
                           ChunkName(*Chunk) + " has room for " + Num(Peak.Room) +
                               (Peak.Room == 1 ? " channel peak" : " channel peaks") +
                               (Peak.Uneven ? " and part of another" : "") + ", but the format has " +
                               Num(*M.Channels) + (*M.Channels == 1 ? " channel" : " channels"),
                           {{"peaks", Peak.Room}, {"channels", *M.Channels}});
        // The channel count is checked without frames, but positions need a nonzero frame count;
        // only the first peak past the end is reported per chunk.
        if (!M.Frames || *M.Frames == 0)
            continue;
        const auto Past = std::find_if(Peak.Channels.begin(), Peak.Channels.end(),
                                       [&](const TPeakValue& V) { return V.Position >= *M.Frames; });
        if (Past != Peak.Channels.end())
            State.Diagnose(TCode::PeakPastDataEnd, Chunk->Offset + 8 + 8 + 8 * (Past - Peak.Channels.begin()) + 4,
                           "the peak of channel " + Num(Past - Peak.Channels.begin() + 1) + " in " + ChunkName(*Chunk) +
                               " is at frame " + Num(Past->Position) + ", beyond the " + Num(*M.Frames) +
                               " frames of the data",
                           {{"position", Past->Position}, {"frames", *M.Frames}});
    }
}

void VerifyDigests(TCheckState& State, const TFound& Found)
{
    const TCheckResult& R = State.Result;
    if (Found.Md5s.empty() || !R.Data)
        return;
    // Read once: the hash, when asked for, is the same digest.
    const std::array<std::uint8_t, 16> Digest = R.DataMd5 ? *R.DataMd5 : DataDigest(State);
    for (TChunk* Chunk : Found.Md5s) {
        TMd5& Md5 = std::get<TMd5>(Chunk->Fields);
        Md5.Computed = Digest;
        std::array<std::uint8_t, 16> Printed = Md5.Stated;
        std::reverse(Printed.begin(), Printed.end());
        if (Md5.Stated != Digest && Printed == Digest) {
            // A correct digest in the other order: files we wrote before hold it so.
            Md5.Stated = Printed;
            Md5.Order = TMd5Order::Printed;
            State.Diagnose(TCode::Md5PrintedOrder, Chunk->Offset + 8,
                           ChunkName(*Chunk) +
                               " holds the right digest in the order it is printed, not as the little-endian "
                               "number other archive tools read");
        } else if (Md5.Stated != Digest)
            State.Diagnose(TCode::Md5Mismatch, Chunk->Offset + 8,
                           ChunkName(*Chunk) + " states the digest " + HexBytes(Md5.Stated) + ", but the " +
                               Bytes(R.Data->Available) + " of \"data\" at " + Num(R.Data->Offset) + " give " +
                               HexBytes(Digest) + (R.Data->Available < R.Data->Size ? " (the data is cut short)" : ""));
    }
}

}  // namespace

void CrossCheckChunks(TCheckState& State, const TCheckOptions& Options)
{
    TFound Found;
    Collect(State.Result.Chunks, Found);
    const TMeasures M = Measure(State.Result);
    for (TChunk* Chunk : Found.Bexts) {
        TBext& Bext = std::get<TBext>(Chunk->Fields);
        // Set even when absent, so the rate always matches the format.
        Bext.Rate = M.Rate;
        if (M.Rate)
            Bext.Clock = ClockText(Bext.TimeReference, *M.Rate);
    }
    PlaceCuePoints(State, Found, M);
    JoinLabels(State, Found);
    CheckLoops(State, Found, M);
    CheckPeaks(State, Found, M);
    // Computed before the verification, which then reuses it instead of reading the data again.
    if (Options.Hash && State.Result.Data)
        State.Result.DataMd5 = DataDigest(State);
    if (Options.Verify)
        VerifyDigests(State, Found);
}

}  // namespace wavpeek::check
