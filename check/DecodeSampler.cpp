// The sampler family: "smpl", "inst" and "acid". Loop ends against the data are checked
// after the walk.
#include "Decoders.h"

#include <bit>
#include <cmath>

namespace wavpeek::check {

namespace {

constexpr std::size_t SamplerFixed = 36;
constexpr std::size_t LoopSize = 24;
constexpr std::size_t InstrumentSize = 7;
constexpr std::size_t AcidSize = 24;

float Float32(const TCheckState& State, const std::uint8_t* P)
{
    return std::bit_cast<float>(State.U32(P));
}

void CheckInstrument(TCheckState& State, const TChunk& Chunk, const TInstrument& I)
{
    std::string Faults;
    const auto Fault = [&](bool Holds, const std::string& What) {
        if (Holds)
            Faults += (Faults.empty() ? "" : "; ") + What;
    };
    Fault(I.UnityNote > 127, "unity note " + Num(I.UnityNote) + " is above 127");
    Fault(I.FineTune < -50 || I.FineTune > 50, "fine tune " + std::to_string(I.FineTune) + " is outside -50..50 cents");
    Fault(I.Gain < -64 || I.Gain > 64, "gain " + std::to_string(I.Gain) + " is outside -64..64 dB");
    Fault(I.LowNote > 127 || I.HighNote > 127 || I.LowNote > I.HighNote,
          "note range " + Num(I.LowNote) + ".." + Num(I.HighNote) + " is not within 0..127 in order");
    Fault(I.LowVelocity < 1 || I.HighVelocity > 127 || I.LowVelocity > I.HighVelocity,
          "velocity range " + Num(I.LowVelocity) + ".." + Num(I.HighVelocity) + " is not within 1..127 in order");
    if (!Faults.empty())
        State.Diagnose(TCode::InstRange, Chunk.Offset + 8, ChunkName(Chunk) + ": " + Faults);
}

}  // namespace

void DecodeSampler(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    std::vector<std::uint8_t> B = Body.Read(SamplerFixed + LoopSize * LoopLimit);
    DiagnoseShort(State, Chunk, Body.Length(), SamplerFixed);
    B.resize(std::max(B.size(), SamplerFixed), 0);
    TSampler S;
    S.Manufacturer = State.U32(&B[0]);
    S.Product = State.U32(&B[4]);
    S.SamplePeriod = State.U32(&B[8]);
    S.UnityNote = State.U32(&B[12]);
    S.PitchFraction = State.U32(&B[16]);
    S.SmpteFormat = State.U32(&B[20]);
    S.SmpteOffset = State.U32(&B[24]);
    S.LoopCount = State.U32(&B[28]);
    S.SamplerDataSize = State.U32(&B[32]);
    const std::uint64_t Need = SamplerFixed + LoopSize * std::uint64_t{S.LoopCount} + S.SamplerDataSize;
    if (Body.Length() >= SamplerFixed && Need != Body.Length())
        State.Diagnose(TCode::SmplLoopCount, Chunk.Offset + 8 + 28,
                       ChunkName(Chunk) + " states " + Num(S.LoopCount) + " loops and " +
                           Bytes(S.SamplerDataSize) + " of sampler data, " + Num(Need) + " bytes in all, but has " +
                           Num(Body.Length()),
                       {{"loops", S.LoopCount}, {"sampler_data", S.SamplerDataSize}, {"size", Body.Length()}});
    const std::uint64_t Room = Body.Length() > SamplerFixed ? (Body.Length() - SamplerFixed) / LoopSize : 0;
    const std::uint64_t Present = std::min<std::uint64_t>(S.LoopCount, Room);
    const std::size_t Kept = TakeEntries(State, Present, LoopLimit);
    S.Cut = Kept < Present;
    for (std::size_t I = 0; I < Kept; ++I) {
        const std::uint8_t* P = B.data() + SamplerFixed + LoopSize * I;
        const TLoop Loop{State.U32(P), State.U32(P + 4), State.U32(P + 8), State.U32(P + 12), State.U32(P + 16),
                         State.U32(P + 20)};
        if (Loop.Start > Loop.End)
            State.Diagnose(TCode::LoopRange, Chunk.Offset + 8 + SamplerFixed + LoopSize * I,
                           "loop " + Num(I + 1) + " of " + ChunkName(Chunk) + " starts at " + Num(Loop.Start) +
                               ", after its end at " + Num(Loop.End),
                           {{"start", Loop.Start}, {"end", Loop.End}});
        S.Loops.push_back(Loop);
    }
    Chunk.Fields = std::move(S);
}

void DecodeInstrument(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    std::vector<std::uint8_t> B = Body.Read(InstrumentSize);
    if (DiagnoseShort(State, Chunk, Body.Length(), InstrumentSize))
        return;
    TInstrument I;
    I.UnityNote = B[0];
    I.FineTune = static_cast<std::int8_t>(B[1]);
    I.Gain = static_cast<std::int8_t>(B[2]);
    I.LowNote = B[3];
    I.HighNote = B[4];
    I.LowVelocity = B[5];
    I.HighVelocity = B[6];
    CheckInstrument(State, Chunk, I);
    Chunk.Fields = I;
}

void DecodeAcid(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(AcidSize);
    if (DiagnoseShort(State, Chunk, Body.Length(), AcidSize))
        return;
    TAcid A;
    A.Flags = State.U32(&B[0]);
    A.RootNote = State.U16(&B[4]);
    A.Beats = State.U32(&B[12]);
    A.MeterDenominator = State.U16(&B[16]);
    A.MeterNumerator = State.U16(&B[18]);
    A.Tempo = Float32(State, &B[20]);
    if (!std::isfinite(A.Tempo) || A.Tempo <= 0)
        State.Diagnose(TCode::AcidTempo, Chunk.Offset + 8 + 20,
                       ChunkName(Chunk) + " gives a tempo that is not a positive number of beats a minute");
    Chunk.Fields = A;
}

}  // namespace wavpeek::check
