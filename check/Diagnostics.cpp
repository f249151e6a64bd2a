#include "Diagnostics.h"

#include "WavCheck.h"

#include <cstddef>
#include <iterator>

namespace wavpeek::check {

namespace {

// Short names for the three severities, so each row of the table below stays on one line.
constexpr TSeverity Note = TSeverity::Note;
constexpr TSeverity Warning = TSeverity::Warning;
constexpr TSeverity Error = TSeverity::Error;

// Each code's key and severity, here and nowhere else.
constexpr TCodeInfo Codes[] = {
    {TCode::NotRiff, "not-riff", Error},
    {TCode::HeadShort, "head-short", Error},
    {TCode::FormNotWave, "form-not-wave", Error},
    {TCode::Ds64Missing, "ds64-missing", Error},
    {TCode::Ds64Short, "ds64-short", Error},
    {TCode::Ds64RiffField, "ds64-riff-field", Note},
    {TCode::Ds64DataSize, "ds64-data-size", Warning},
    {TCode::RiffSizeOver, "riff-size-over", Error},
    {TCode::RiffSizeUnder, "riff-size-under", Error},
    {TCode::RiffSizeOdd, "riff-size-odd", Warning},
    {TCode::HeaderNotFinalised, "header-not-finalised", Warning},
    {TCode::Fragment, "fragment", Warning},
    {TCode::StrayBytes, "stray-bytes", Warning},
    {TCode::ZeroRun, "zero-run", Warning},
    {TCode::IdUnprintable, "id-unprintable", Warning},
    {TCode::ChunkOverrun, "chunk-overrun", Error},
    {TCode::Resync, "resync", Warning},
    {TCode::ListShort, "list-short", Warning},
    {TCode::PadMissing, "pad-missing", Warning},
    {TCode::PadNonZero, "pad-nonzero", Warning},
    {TCode::PadPresent, "pad-present", Note},
    {TCode::ChunkPastRiffEnd, "chunk-past-riff-end", Warning},
    {TCode::TrailingBytes, "trailing-bytes", Warning},
    {TCode::DataSizeWrong, "data-size-wrong", Error},
    {TCode::PadUndecided, "pad-undecided", Warning},
    {TCode::ChunkAfterData, "chunk-after-data", Note},
    {TCode::FmtDuplicate, "fmt-duplicate", Error},
    {TCode::DataDuplicate, "data-duplicate", Error},
    {TCode::DataBeforeFmt, "data-before-fmt", Error},
    {TCode::FmtMissing, "fmt-missing", Error},
    {TCode::FmtShort, "fmt-short", Error},
    {TCode::ChannelsZero, "channels-zero", Error},
    {TCode::RateZero, "rate-zero", Error},
    {TCode::CbSizeOverrun, "cbsize-overrun", Error},
    {TCode::FmtExtraBytes, "fmt-extra-bytes", Note},
    {TCode::CbSizeCut, "cbsize-cut", Warning},
    {TCode::ExtensibleShort, "extensible-short", Error},
    {TCode::ValidBitsAboveContainer, "valid-bits-above-container", Error},
    {TCode::ChannelMask, "channel-mask", Warning},
    {TCode::SubFormatUnknown, "sub-format-unknown", Note},
    {TCode::PcmBits, "pcm-bits", Warning},
    {TCode::FloatBits, "float-bits", Warning},
    {TCode::CompandedBits, "companded-bits", Warning},
    {TCode::BlockAlign, "block-align", Error},
    {TCode::ByteRate, "byte-rate", Warning},
    {TCode::SamplesPerBlock, "samples-per-block", Warning},
    {TCode::AdpcmCoefficients, "adpcm-coefficients", Warning},
    {TCode::DataPartialFrame, "data-partial-frame", Warning},
    {TCode::FactShort, "fact-short", Warning},
    {TCode::FactMissing, "fact-missing", Warning},
    {TCode::FactMismatch, "fact-mismatch", Warning},
    {TCode::DataMissing, "data-missing", Error},
    {TCode::ChunkShort, "chunk-short", Warning},
    {TCode::BextVersion, "bext-version", Note},
    {TCode::DateTimeFormat, "date-time-format", Warning},
    {TCode::XmlMalformed, "xml-malformed", Warning},
    {TCode::CueCount, "cue-count", Warning},
    {TCode::CueIdDuplicate, "cue-id-duplicate", Warning},
    {TCode::CuePastDataEnd, "cue-past-data-end", Warning},
    {TCode::LabelWithoutCue, "label-without-cue", Warning},
    {TCode::SmplLoopCount, "smpl-loop-count", Warning},
    {TCode::LoopRange, "loop-range", Warning},
    {TCode::LoopPastDataEnd, "loop-past-data-end", Warning},
    {TCode::InstRange, "inst-range", Warning},
    {TCode::PeakChannels, "peak-channels", Warning},
    {TCode::PeakPastDataEnd, "peak-past-data-end", Warning},
    {TCode::AcidTempo, "acid-tempo", Warning},
    {TCode::Id3Header, "id3-header", Warning},
    {TCode::Id3Size, "id3-size", Warning},
    {TCode::Id3Frame, "id3-frame", Warning},
    {TCode::Md5Mismatch, "md5-mismatch", Error},
    {TCode::Md5PrintedOrder, "md5-printed-order", Note},
    {TCode::PaddingNonZero, "padding-nonzero", Note},
    {TCode::DataChanged, "data-changed", Error},
    {TCode::EbuAscii, "ebu-ascii", Warning},
    {TCode::EbuDate, "ebu-date", Error},
    {TCode::EbuTime, "ebu-time", Error},
    {TCode::EbuLoudnessVersion, "ebu-loudness-version", Warning},
    {TCode::EbuCodingHistory, "ebu-coding-history", Warning},
    {TCode::EbuSeparator, "ebu-separator", Warning},
    {TCode::EbuVersion, "ebu-version", Warning},
    {TCode::EbuLoudnessRange, "ebu-loudness-range", Warning},
    {TCode::EbuUmid, "ebu-umid", Warning},
    {TCode::EbuReference, "ebu-reference", Warning},
    {TCode::FadgiMissingField, "fadgi-missing-field", Warning},
    {TCode::FadgiOriginator, "fadgi-originator", Warning},
    {TCode::FadgiInfoCharset, "fadgi-info-charset", Warning},
    {TCode::FadgiInfoDate, "fadgi-info-date", Warning},
    {TCode::FadgiMd5Missing, "fadgi-md5-missing", Warning},
    {TCode::FadgiReferenceRepeated, "fadgi-reference-repeated", Warning},
};

// Checked at compile time: every row sits at the index of its own code, and the table has exactly
// as many rows as the codes from the first up to FadgiReferenceRepeated. A row that is missing,
// doubled or out of order fails the build, so a new code needs its row at the matching place.
constexpr bool RowsFollowTheCodes()
{
    for (std::size_t I = 0; I < std::size(Codes); ++I)
        if (Codes[I].Code != static_cast<TCode>(I))
            return false;
    return std::size(Codes) == static_cast<std::size_t>(TCode::FadgiReferenceRepeated) + 1;
}
static_assert(RowsFollowTheCodes(), "one row per code, in the order of the codes");

}  // namespace

// Direct lookup by the code's numeric value, which the static check above keeps equal to its row;
// the code must be one that has a row.
const TCodeInfo& Describe(TCode Code)
{
    return Codes[static_cast<std::size_t>(Code)];
}

std::string_view CodeKey(TCode Code)
{
    return Describe(Code).Key;
}

// Linear search over the rows by exact key match; an unknown key, or one differing only in case
// such as "Not-Riff", gives no code.
std::optional<TCode> CodeOfKey(std::string_view Key)
{
    for (const TCodeInfo& Info : Codes)
        if (Info.Key == Key)
            return Info.Code;
    return std::nullopt;
}

// Plain decimal text of the value, with no digit grouping.
std::string Num(std::uint64_t Value)
{
    return std::to_string(Value);
}

// Counts with their unit: 1 gives "1 byte", 0 gives "0 bytes", 12 gives "12 bytes".
std::string Bytes(std::uint64_t Count)
{
    return Num(Count) + (Count == 1 ? " byte" : " bytes");
}

// Puts the four identifier bytes between double quotes as they are, without escaping, so an
// identifier with a trailing space keeps that space inside the quotes.
std::string Quoted(const TFourCC& Id)
{
    std::string Text(1, '"');
    Text.append(Id.begin(), Id.end());
    Text += '"';
    return Text;
}

// Names a chunk in messages by its identifier and file offset; a "LIST" chunk at offset 36 gives
// the quoted identifier followed by " at 36".
std::string ChunkName(const TChunk& Chunk)
{
    return Quoted(Chunk.Id) + " at " + Num(Chunk.Offset);
}

}  // namespace wavpeek::check
