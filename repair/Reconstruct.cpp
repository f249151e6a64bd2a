// A zeroed or missing "fmt " rebuilt, only when asked, from what tells the format.
#include "Evidence.h"

#include <algorithm>

namespace wavpeek::repair {

namespace {

// Joins the source names as a phrase, for example "A", "A and B" or "A, B and C": commas go
// between names and " and " before the last one. An empty list gives an empty string.
std::string Names(const std::vector<TFormatSource>& Sources)
{
    std::string Text;
    for (std::size_t I = 0; I < Sources.size(); ++I)
        Text += (I == 0 ? "" : I + 1 == Sources.size() ? " and " : ", ") + Sources[I].Name;
    return Text;
}

}  // namespace

// Returns nullopt unless the file is RIFF and its "fmt " is zeroed or missing. Otherwise it
// returns a plan that carries the evidence. That plan holds either a single refusal or, only with
// --reconstruct, the change that rebuilds the chunk.
std::optional<TPlan> PlanRebuiltFormat(const TCheckResult& R, const TReconstruct& Reconstruct)
{
    if (R.Kind != TKind::Riff)
        return std::nullopt;
    // Zeroed means tag, channels and rate are all zero and at least 16 body bytes are both stated
    // and present. That way the 16-byte patch at the body fits inside the chunk.
    const bool Zeroed = R.Format && R.Format->Tag == 0 && R.Format->Channels == 0 && R.Format->SampleRate == 0 &&
                        std::min(R.Format->ChunkSize, R.Format->BodyInFile) >= 16;
    // Missing, it goes in before "data", or with its header lost too, after the metadata,
    // where the "data" header then goes in after it.
    std::size_t Next = 0;
    const std::uint64_t Metadata = MetadataEnd(R, Next);
    // A missing "fmt " needs a place to go: a "data" chunk to come before, or bytes after the
    // metadata.
    const bool Missing = !R.Format && (R.Data || Metadata < R.Length);
    if (!Zeroed && !Missing)
        return std::nullopt;
    const std::string About = Zeroed ? "zeroed" : "missing";
    // The zeroed chunk keeps its own offset. A missing one goes at the "data" header, or at the
    // end of the metadata when "data" is lost too.
    const std::uint64_t At = Zeroed ? R.Format->Offset : R.Data ? R.Data->Offset : Metadata;
    const std::vector<TFormatSource> Sources = FormatSources(R, Reconstruct);
    TFormatFound Found = FindFormat(Sources, At, About);
    TPlan Plan;
    Plan.Evidence = std::move(Found.Evidence);
    // At most one refusal is added, checked in this order: an unfit --like file, then disagreeing
    // sources, then evidence found without --reconstruct, then no whole format.
    if (Reconstruct.Enabled && Reconstruct.Like && !Reconstruct.Like->Unfit.empty())
        Plan.Refusals.push_back(
            Refusal(TRefusalCode::LikeUnfit, At, {Reconstruct.Like->Name, Reconstruct.Like->Unfit}));
    else if (Found.Disagreement)
        Plan.Refusals.push_back(*Found.Disagreement);
    else if (!Reconstruct.Enabled && Found.Format)
        Plan.Refusals.push_back(
            Refusal(TRefusalCode::FormatEvidence, At, {About, Names(Sources), Describe(*Found.Format)}));
    else if (!Found.Format && (Reconstruct.Enabled || !Sources.empty()))
        Plan.Refusals.push_back(Refusal(TRefusalCode::FormatNoEvidence, At, {About, Describe(Found.Told)}));
    // Without --reconstruct, the plan returns here whether or not it is refused. Past this point a
    // refusal would already have been added if Found.Format were empty, so dereferencing it is
    // backed by that branch.
    if (Plan.Refused() || !Reconstruct.Enabled)
        return Plan;
    const TGivenFormat F = *Found.Format;
    const std::string Why = "\"fmt \" was " + About + "; rebuilt from " + Names(Sources) + ": " + Describe(F);
    TEdits Edits;
    const TBytes Body = FormatBytes(F);
    if (Missing) {
        TBytes Chunk(8 + Body.size());
        std::copy_n("fmt ", 4, Chunk.begin());
        PutU32Le(Chunk.data() + 4, static_cast<std::uint32_t>(Body.size()));
        std::copy(Body.begin(), Body.end(), Chunk.begin() + 8);
        Edits.Insert(At, Chunk);
        Plan.Changes.push_back({At, TAction::Insert, "fmt", "\"fmt \" chunk", TValue(), Text(Describe(F)), Why});
        Plan.Layout = TLayout(Edits, R.Length);
        return Plan;
    }
    // The 16-byte body is overwritten from At + 8, so the file's length and every offset stay the
    // same; that is why the plan is InPlace.
    Edits.Patches[At + 8] = Body;
    const struct {
        int Offset, Width;
        const char *Field, *Name;
    } Fields[] = {{0, 2, "format_tag", "format tag"},    {2, 2, "channels", "channels"},
                  {4, 4, "sample_rate", "sample rate"},  {8, 4, "byte_rate", "byte rate"},
                  {12, 2, "block_align", "block align"}, {14, 2, "bits_per_sample", "bits per sample"}};
    // Each of the six fields gets one Set change at its offset within the new body. A 2-byte field
    // is read as u16 and any other as u32.
    for (const auto& Field : Fields)
        Plan.Changes.push_back(
            {At + 8 + Field.Offset, TAction::Set, Field.Field, Field.Name, Number(0),
             Number(Field.Width == 2 ? GetU16Le(Body.data() + Field.Offset) : GetU32Le(Body.data() + Field.Offset)),
             Why});
    Plan.Layout = TLayout(Edits, R.Length);
    Plan.InPlace = true;
    return Plan;
}

}  // namespace wavpeek::repair
