#pragma once

// The diagnostics a check can give: their codes, keys and severities, and the pieces
// their messages are built from.

#include "FourCC.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wavpeek::check {

struct TChunk;

enum class TSeverity { Note, Warning, Error };

// Every diagnostic, in the order of the table that gives each its key and severity.
enum class TCode : std::uint8_t {
    // the RIFF head and the 64-bit sizes
    NotRiff,
    HeadShort,
    FormNotWave,
    Ds64Missing,
    Ds64Short,
    Ds64RiffField,
    Ds64DataSize,
    RiffSizeOver,
    RiffSizeUnder,
    RiffSizeOdd,
    HeaderNotFinalised,
    // the walk
    Fragment,
    StrayBytes,
    ZeroRun,
    IdUnprintable,
    ChunkOverrun,
    Resync,
    ListShort,
    PadMissing,
    PadNonZero,
    PadPresent,
    ChunkPastRiffEnd,
    TrailingBytes,
    DataSizeWrong,
    PadUndecided,
    // the order of the top-level chunks
    ChunkAfterData,
    FmtDuplicate,
    DataDuplicate,
    DataBeforeFmt,
    // the format
    FmtMissing,
    FmtShort,
    ChannelsZero,
    RateZero,
    CbSizeOverrun,
    FmtExtraBytes,
    CbSizeCut,
    ExtensibleShort,
    ValidBitsAboveContainer,
    ChannelMask,
    SubFormatUnknown,
    PcmBits,
    FloatBits,
    CompandedBits,
    BlockAlign,
    ByteRate,
    SamplesPerBlock,
    AdpcmCoefficients,
    // the data, and the sample length "fact" gives
    DataPartialFrame,
    FactShort,
    FactMissing,
    FactMismatch,
    DataMissing,
    // the decoded chunks, and the links between them
    ChunkShort,
    BextVersion,
    DateTimeFormat,
    XmlMalformed,
    CueCount,
    CueIdDuplicate,
    CuePastDataEnd,
    LabelWithoutCue,
    SmplLoopCount,
    LoopRange,
    LoopPastDataEnd,
    InstRange,
    PeakChannels,
    PeakPastDataEnd,
    AcidTempo,
    Id3Header,
    Id3Size,
    Id3Frame,
    Md5Mismatch,
    Md5PrintedOrder,
    PaddingNonZero,
    // between audits: the samples' digest changed while the size and the time did not
    DataChanged,
    // the broadcast rules asked for: the EBU's for "bext", then the federal guidelines'
    EbuAscii,
    EbuDate,
    EbuTime,
    EbuLoudnessVersion,
    EbuCodingHistory,
    EbuSeparator,
    EbuVersion,
    EbuLoudnessRange,
    EbuUmid,
    EbuReference,
    FadgiMissingField,
    FadgiOriginator,
    FadgiInfoCharset,
    FadgiInfoDate,
    FadgiMd5Missing,
    // across the files of one run, in the order of its output
    FadgiReferenceRepeated,
};

struct TCodeInfo {
    TCode Code;
    std::string_view Key;  // stable: scripts match on it
    TSeverity Severity;
};

const TCodeInfo& Describe(TCode Code);
// The key the output gives Code, e.g. "chunk-overrun".
std::string_view CodeKey(TCode Code);
// The code whose key is Key, if any.
std::optional<TCode> CodeOfKey(std::string_view Key);

// Pieces of message text.
std::string Num(std::uint64_t Value);
std::string Bytes(std::uint64_t Count);  // "1 byte", "2 bytes"
// The identifier's four bytes quoted, unescaped: the renderers escape whole messages.
std::string Quoted(const TFourCC& Id);
// "\"bext\" at 36".
std::string ChunkName(const TChunk& Chunk);

}  // namespace wavpeek::check
