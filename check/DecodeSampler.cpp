// The sampler family: "smpl", "inst" and "acid". Loop ends against the data are checked
// after the walk.
#include "Decoders.h"
#include "FieldCursor.h"

#include <cmath>

namespace wavpeek::check {

namespace {

// The fixed part of the sampler body is nine 32-bit fields.
constexpr std::size_t SamplerFixed = 36;
// Each loop is six 32-bit fields.
constexpr std::size_t LoopSize = 24;
// The instrument body is seven one-byte fields.
constexpr std::size_t InstrumentSize = 7;
// The acid body is 24 bytes: 4 of flags, 2 of root note, 6 skipped, 4 of beats, 2 and 2 for the
// meter, and 4 of tempo.
constexpr std::size_t AcidSize = 24;

// Every broken rule is gathered into one message, joined by "; ", and issued as a single
// diagnostic at the body start, Chunk.Offset + 8.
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
    // A low velocity of 0 is flagged, since the range must start at 1.
    Fault(I.LowVelocity < 1 || I.HighVelocity > 127 || I.LowVelocity > I.HighVelocity,
          "velocity range " + Num(I.LowVelocity) + ".." + Num(I.HighVelocity) + " is not within 1..127 in order");
    if (!Faults.empty())
        State.Diagnose(TCode::InstRange, Chunk.Offset + 8, ChunkName(Chunk) + ": " + Faults);
}

}  // namespace

void DecodeSampler(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    // The read is capped at the fixed part plus LoopLimit loops. Sampler data beyond the loops is
    // never read.
    const std::vector<std::uint8_t> B = Body.Read(SamplerFixed + LoopSize * LoopLimit);
    DiagnoseShort(State, Chunk, Body.Length(), SamplerFixed);
    TFieldCursor C(State, B, Body.Start());
    TSampler S;
    S.Manufacturer = C.U32();
    S.Product = C.U32();
    S.SamplePeriod = C.U32();
    S.UnityNote = C.U32();
    S.PitchFraction = C.U32();
    S.SmpteFormat = C.U32();
    S.SmpteOffset = C.U32();
    S.LoopCount = C.U32();
    const std::uint64_t LoopCountAt = C.At();
    S.SamplerDataSize = C.U32();
    // The sum is taken in 64 bits. For example, 2 loops and 0 bytes of sampler data need 36 + 48 =
    // 84 bytes.
    const std::uint64_t Need = SamplerFixed + LoopSize * std::uint64_t{S.LoopCount} + S.SamplerDataSize;
    // A body shorter than the fixed part has already been reported by DiagnoseShort, so the size
    // mismatch is checked only when the fixed part is present.
    if (Body.Length() >= SamplerFixed && Need != Body.Length())
        State.Diagnose(TCode::SmplLoopCount, LoopCountAt,
                       ChunkName(Chunk) + " states " + Num(S.LoopCount) + " loops and " + Bytes(S.SamplerDataSize) +
                           " of sampler data, " + Num(Need) + " bytes in all, but has " + Num(Body.Length()),
                       {{"loops", S.LoopCount}, {"sampler_data", S.SamplerDataSize}, {"size", Body.Length()}});
    // Room is zero when the body holds no more than the fixed part, which keeps the subtraction
    // from wrapping.
    const std::uint64_t Room = Body.Length() > SamplerFixed ? (Body.Length() - SamplerFixed) / LoopSize : 0;
    const std::uint64_t Present = std::min<std::uint64_t>(S.LoopCount, Room);
    const std::size_t Kept = TakeEntries(State, Present, LoopLimit);
    S.Cut = Kept < Present;
    for (std::size_t I = 0; I < Kept; ++I) {
        // The offset is taken before the loop's fields are read, so a range message points at the
        // loop's start.
        const std::uint64_t LoopAt = C.Here();
        const TLoop Loop{C.U32(), C.U32(), C.U32(), C.U32(), C.U32(), C.U32()};
        // Only the loop's own start and end are compared here. Ends past the data are checked
        // later.
        if (Loop.Start > Loop.End)
            State.Diagnose(TCode::LoopRange, LoopAt,
                           "loop " + Num(I + 1) + " of " + ChunkName(Chunk) + " starts at " + Num(Loop.Start) +
                               ", after its end at " + Num(Loop.End),
                           {{"start", Loop.Start}, {"end", Loop.End}});
        S.Loops.push_back(Loop);
    }
    Chunk.Fields = std::move(S);
}

void DecodeInstrument(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    // The seven bytes are read as unity note, fine tune, gain, low and high note, and low and high
    // velocity. Fine tune and gain are signed.
    const std::vector<std::uint8_t> B = Body.Read(InstrumentSize);
    if (DiagnoseShort(State, Chunk, Body.Length(), InstrumentSize))
        return;
    TFieldCursor C(State, B, Body.Start());
    TInstrument I;
    I.UnityNote = C.U8();
    I.FineTune = C.I8();
    I.Gain = C.I8();
    I.LowNote = C.U8();
    I.HighNote = C.U8();
    I.LowVelocity = C.U8();
    I.HighVelocity = C.U8();
    CheckInstrument(State, Chunk, I);
    Chunk.Fields = I;
}

void DecodeAcid(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> B = Body.Read(AcidSize);
    if (DiagnoseShort(State, Chunk, Body.Length(), AcidSize))
        return;
    TFieldCursor C(State, B, Body.Start());
    TAcid A;
    A.Flags = C.U32();
    A.RootNote = C.U16();
    C.Skip(6);  // two fields no reader gives a meaning
    A.Beats = C.U32();
    A.MeterDenominator = C.U16();
    A.MeterNumerator = C.U16();
    // std::isfinite rules out NaN and infinities, and the second test rules out zero and negative
    // tempos.
    A.Tempo = C.F32();
    if (!std::isfinite(A.Tempo) || A.Tempo <= 0)
        State.Diagnose(TCode::AcidTempo, C.At(),
                       ChunkName(Chunk) + " gives a tempo that is not a positive number of beats a minute");
    Chunk.Fields = A;
}

}  // namespace wavpeek::check
