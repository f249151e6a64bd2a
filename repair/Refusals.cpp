// Repair's own refusals: each one's key and message, here and nowhere else.
#include "Planner.h"

#include <cstddef>
#include <iterator>

namespace wavpeek::repair {

namespace {

// One row per refusal code: the code, its key and its message pattern.
struct TRefusalInfo {
    TRefusalCode Code;
    std::string_view Key;      // stable: scripts match on it
    std::string_view Pattern;  // each {} takes the next value given
};

// Describe indexes this array by the code's numeric value. A row added out of the enum's order
// would pair a code with another code's key and message; the static_assert below stops that from
// compiling.
constexpr TRefusalInfo Refusals[] = {
    {TRefusalCode::TooManyErrors, "too-many-errors", "check found {} errors, more than it lists"},
    {TRefusalCode::TooManyChunks, "too-many-chunks",
     "the file has more than {} chunks; repair works on files whose every chunk it lists"},
    {TRefusalCode::TooLong, "too-long", "the file needs sizes over 32 bits, which a big-endian RIFX file cannot hold"},
    {TRefusalCode::TrailingBytes, "trailing-bytes",
     "the {} from {} to the end of the file are not a chunk: a RIFF size cannot account for them"},
    {TRefusalCode::UnknownFormat, "unknown-format",
     "format {} is not one repair knows: where its data ends would be a guess"},
    {TRefusalCode::Unproven, "unproven", "after the changes, check would still find errors"},
    {TRefusalCode::Unsettled, "unsettled", "a second repair would change the repaired file again"},
    {TRefusalCode::FormatEvidence, "format-evidence",
     "\"fmt \" is {}; the evidence ({}) gives {}: --reconstruct would rebuild it from that"},
    {TRefusalCode::FormatNoEvidence, "format-no-evidence",
     "\"fmt \" is {} and nothing gives the whole format (the evidence gives {}): --format KIND,RATE,BITS,CHANNELS "
     "or --like REF.wav can"},
    {TRefusalCode::FormatDisagrees, "format-disagrees", "\"fmt \" is {}, and {} gives {} but {} gives {}"},
    {TRefusalCode::CutChunk, "cut-chunk",
     "the file ends inside {}, after every sample: --reconstruct would move its {} to a side file"},
    {TRefusalCode::DataHeaderEvidence, "data-header-evidence",
     "there is no \"data\" header: the {} from {} to {} are no chunk ({}): --reconstruct would make them the data"},
    {TRefusalCode::HeadZeroed, "head-zeroed", "the first {} of the file are zero: {}"},
    {TRefusalCode::LikeUnfit, "like-unfit", "{} cannot be evidence: {}"},
    {TRefusalCode::MovesBytes, "moves-bytes",
     "{}: the bytes from {} on move, which --in-place cannot do; -o OUT writes the repaired copy"},
    {TRefusalCode::NoSamples, "no-samples",
     "there is no \"data\" header, and the bytes from {} begin the header of a {} chunk, not samples: the file "
     "ends inside it or its size runs past them, and no samples follow"},
};

constexpr bool RowsFollowTheCodes()
{
    for (std::size_t I = 0; I < std::size(Refusals); ++I)
        if (Refusals[I].Code != static_cast<TRefusalCode>(I))
            return false;
    return std::size(Refusals) == static_cast<std::size_t>(TRefusalCode::NoSamples) + 1;
}
static_assert(RowsFollowTheCodes(), "one row per code, in the order of the codes");

const TRefusalInfo& Describe(TRefusalCode Code)
{
    return Refusals[static_cast<std::size_t>(Code)];
}

}  // namespace

// A refusal's code is either repair's own, looked up in the table, or one of check's diagnostic
// codes, whose key check supplies.
std::string_view RefusalKey(const TRefusal& Refusal)
{
    if (const auto* Own = std::get_if<TRefusalCode>(&Refusal.Code))
        return Describe(*Own).Key;
    return check::CodeKey(std::get<check::TCode>(Refusal.Code));
}

// Each "{}" in the pattern is replaced by the next value in turn. Once the values run out, any
// remaining "{}" stays as literal text, and extra values are ignored. For example, "{} cannot be
// evidence: {}" with "a.wav" and "it is not a RIFF file" gives "a.wav cannot be evidence: it is
// not a RIFF file".
TRefusal Refusal(TRefusalCode Code, std::uint64_t Offset, std::initializer_list<std::string> Values)
{
    const std::string_view Pattern = Describe(Code).Pattern;
    std::string Message;
    auto Value = Values.begin();
    for (std::size_t I = 0; I < Pattern.size(); ++I) {
        if (Pattern.compare(I, 2, "{}") == 0 && Value != Values.end()) {
            Message += *Value++;
            ++I;
        } else {
            Message += Pattern[I];
        }
    }
    return {Code, Offset, std::move(Message)};
}

}  // namespace wavpeek::repair
