// The decoded bodies of chunks in the JSON output of the check command.
#include "CheckBodies.h"

#include "Hex.h"
#include "Names.h"

namespace wavpeek::report {

namespace {

using namespace wavpeek::check;
using TJson = nlohmann::ordered_json;

// Bytes known to be UTF-8 go in as they are; others are read as Latin-1 and converted, so the JSON
// is always valid UTF-8.
TJson Text(const TText& Value)
{
    return Value.Utf8 ? TJson(Value.Bytes) : TJson(Latin1ToUtf8(Value.Bytes));
}

// An absent text becomes null.
TJson Text(const std::optional<TText>& Value)
{
    return Value ? Text(*Value) : TJson(nullptr);
}

// A text that can be longer than TextLimit, with its "_cut" companion.
void PutCuttable(TJson& J, const std::string& Name, const std::optional<TText>& Value)
{
    // The "_cut" member is false when the text is absent, so both members are always present.
    J[Name] = Text(Value);
    J[Name + "_cut"] = Value && Value->Cut;
}

template <typename T>
TJson OrNull(const std::optional<T>& Value)
{
    return Value ? TJson(*Value) : TJson(nullptr);
}

// LoudnessUnset becomes null; any other value is hundredths, e.g. -2310 gives -23.1.
TJson Hundredths(std::int16_t Value)
{
    return Value == LoudnessUnset ? TJson(nullptr) : TJson(Value / 100.0);
}

// Visitor over the chunk's decoded fields. Each alternative adds one member named for its kind to
// the chunk's object, except INFO text, which goes on the chunk itself, and monostate, which adds
// nothing.
struct TMember {
    const TChunk& Chunk;
    TJson& Json;

    void operator()(std::monostate) const {}

    // An "INFO" entry's text is the chunk's own member, as the chunk is no more than it.
    void operator()(const TInfoText& I) const
    {
        // The text and its cut flag are written as top-level members of the chunk object.
        Json["text"] = Text(I.Text);
        Json["text_cut"] = I.Text.Cut;
    }

    void operator()(const TBext& B) const
    {
        TJson J;
        PutCuttable(J, "description", B.Description);
        J["originator"] = Text(B.Originator);
        J["originator_reference"] = Text(B.OriginatorReference);
        J["origination_date"] = Text(B.OriginationDate);
        J["origination_time"] = Text(B.OriginationTime);
        J["time_reference"] = B.TimeReference;
        // Time reference in samples divided by the rate, e.g. 96000 at 48000 gives 2.0. Both the
        // seconds and the clock are null without a rate.
        J["time_reference_seconds"] = B.Rate ? TJson(static_cast<double>(B.TimeReference) / *B.Rate) : TJson(nullptr);
        J["time_reference_clock"] = B.Rate ? TJson(B.Clock) : TJson(nullptr);
        J["version"] = B.Version;
        J["umid"] = B.Umid ? TJson(HexBytes(*B.Umid)) : TJson(nullptr);
        const std::optional<TBext::TLoudness>& L = B.Loudness;
        J["loudness_value"] = L ? Hundredths(L->Value) : TJson(nullptr);
        J["loudness_range"] = L ? Hundredths(L->Range) : TJson(nullptr);
        J["max_true_peak_level"] = L ? Hundredths(L->MaxTruePeak) : TJson(nullptr);
        J["max_momentary_loudness"] = L ? Hundredths(L->MaxMomentary) : TJson(nullptr);
        J["max_short_term_loudness"] = L ? Hundredths(L->MaxShortTerm) : TJson(nullptr);
        PutCuttable(J, "coding_history", B.CodingHistory);
        Json["bext"] = std::move(J);
    }

    void operator()(const TCart& C) const
    {
        Json["cart"] = {{"version", Text(C.Version)},      {"title", Text(C.Title)},
                        {"artist", Text(C.Artist)},        {"cut_id", Text(C.CutId)},
                        {"start_date", Text(C.StartDate)}, {"start_time", Text(C.StartTime)},
                        {"end_date", Text(C.EndDate)},     {"end_time", Text(C.EndTime)}};
    }

    void operator()(const TXml& X) const
    {
        // Root is null when empty and error is null when empty. checked_bytes and checked_whole
        // tell how much of the text the well-formedness result rests on.
        TJson J = {{"length", X.TextLength},
                   {"root", X.Root.Bytes.empty() ? TJson(nullptr) : Text(X.Root)},
                   {"well_formed", OrNull(X.WellFormed)},
                   {"error", X.Error.empty() ? TJson(nullptr) : TJson(Latin1ToUtf8(X.Error))},
                   {"checked_bytes", X.Checked},
                   {"checked_whole", X.Whole}};
        PutCuttable(J, "preview", X.Preview);
        Json["xml"] = std::move(J);
    }

    void operator()(const TCue& C) const
    {
        TJson Points = TJson::array();
        for (const TCuePoint& P : C.Points) {
            TJson Point = {
                {"id", P.Id}, {"position", P.Position}, {"seconds", OrNull(P.Seconds)}, {"length", OrNull(P.Length)}};
            // Label and note each carry their own cut flag, apart from points_cut, which tells
            // whether points were left out.
            PutCuttable(Point, "label", P.Label);
            PutCuttable(Point, "note", P.Note);
            Points.push_back(std::move(Point));
        }
        Json["cue"] = {{"count", C.Count}, {"points", std::move(Points)}, {"points_cut", C.Cut}};
    }

    void operator()(const TLabel& L) const
    {
        TJson J = {{"cue_id", L.CueId}};
        // Length and purpose are written only when the label has a length. The purpose identifier
        // is converted from Latin-1 like chunk ids.
        if (L.Length) {
            J["length"] = *L.Length;
            J["purpose"] = Latin1ToUtf8(std::string(L.Purpose.begin(), L.Purpose.end()));
        }
        PutCuttable(J, "text", L.Text);
        Json["label"] = std::move(J);
    }

    void operator()(const TSampler& S) const
    {
        TJson Loops = TJson::array();
        for (const TLoop& L : S.Loops)
            Loops.push_back({{"cue_id", L.CueId},
                             {"type", L.Type},
                             {"start", L.Start},
                             {"end", L.End},
                             {"fraction", L.Fraction},
                             {"play_count", L.PlayCount}});
        Json["sampler"] = {{"manufacturer", S.Manufacturer},
                           {"product", S.Product},
                           {"sample_period", S.SamplePeriod},
                           {"unity_note", S.UnityNote},
                           {"pitch_fraction", S.PitchFraction},
                           {"smpte_format", S.SmpteFormat},
                           {"smpte_offset", S.SmpteOffset},
                           {"loop_count", S.LoopCount},
                           {"sampler_data_size", S.SamplerDataSize},
                           {"loops", std::move(Loops)},
                           {"loops_cut", S.Cut}};
    }

    void operator()(const TInstrument& I) const
    {
        Json["instrument"] = {
            {"unity_note", I.UnityNote},      {"fine_tune", I.FineTune}, {"gain", I.Gain},
            {"low_note", I.LowNote},          {"high_note", I.HighNote}, {"low_velocity", I.LowVelocity},
            {"high_velocity", I.HighVelocity}};
    }

    void operator()(const TAcid& A) const
    {
        // The raw flags are kept beside the four low bits decoded one by one: 1, 2, 4 and 8.
        Json["acid"] = {{"flags", A.Flags},
                        {"one_shot", (A.Flags & 1) != 0},
                        {"root_note_set", (A.Flags & 2) != 0},
                        {"stretch", (A.Flags & 4) != 0},
                        {"disk_based", (A.Flags & 8) != 0},
                        {"root_note", A.RootNote},
                        {"beats", A.Beats},
                        {"meter_numerator", A.MeterNumerator},
                        {"meter_denominator", A.MeterDenominator},
                        {"tempo", A.Tempo}};
    }

    void operator()(const TPeak& P) const
    {
        TJson Peaks = TJson::array();
        for (const TPeakValue& V : P.Channels)
            Peaks.push_back({{"value", V.Value}, {"position", V.Position}});
        Json["peak"] = {
            {"version", P.Version}, {"time_stamp", P.TimeStamp}, {"peaks", std::move(Peaks)}, {"peaks_cut", P.Cut}};
    }

    void operator()(const TId3& T) const
    {
        // Version is built from the two numbers, e.g. Major 3 and Revision 0 give "2.3.0".
        TJson J = {{"version", "2." + std::to_string(T.Major) + "." + std::to_string(T.Revision)},
                   {"size", T.Size},
                   {"frames_cut", T.FramesCut}};
        PutCuttable(J, "title", T.Title);
        PutCuttable(J, "artist", T.Artist);
        PutCuttable(J, "album", T.Album);
        PutCuttable(J, "comment", T.Comment);
        Json["id3"] = std::move(J);
    }

    void operator()(const TMd5& M) const
    {
        // Computed and matches are null when no digest was computed. Matches compares the stated
        // bytes with the computed ones.
        Json["md5"] = {{"digest", HexBytes(M.Stated)},
                       {"byte_order", M.Order == TMd5Order::Printed ? "printed" : "little-endian"},
                       {"computed", M.Computed ? TJson(HexBytes(*M.Computed)) : TJson(nullptr)},
                       {"matches", M.Computed ? TJson(M.Stated == *M.Computed) : TJson(nullptr)}};
    }

    void operator()(const TPadding& P) const
    {
        // checked_whole holds when the bytes checked equal the chunk size. all_zero holds when no
        // nonzero byte was found among those checked.
        Json["padding"] = {{"checked_bytes", P.Checked},
                           {"checked_whole", P.Checked == Chunk.Size},
                           {"all_zero", !P.NonZeroAt},
                           {"first_nonzero", OrNull(P.NonZeroAt)}};
    }
};

}  // namespace

void AddChunkBody(const TChunk& Chunk, nlohmann::ordered_json& Json)
{
    // Dispatches on whichever alternative Fields holds. A chunk with no decoded body (monostate)
    // leaves Json unchanged.
    std::visit(TMember{Chunk, Json}, Chunk.Fields);
}

}  // namespace wavpeek::report
