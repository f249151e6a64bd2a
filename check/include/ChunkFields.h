#pragma once

// What the decoders find in the bodies of the chunks they know: one record per kind of
// chunk, held by the chunk it came from.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wavpeek::check {

// Text from a chunk: the bytes before the first zero, cut at TextLimit characters.
struct TText {
    std::string Bytes;
    bool Cut = false;
    bool Utf8 = false;  // valid UTF-8 decoded from a format that names its encoding; else 8-bit bytes

    bool operator==(const TText&) const = default;
};

// An entry of a "LIST" of type "INFO": 8-bit text.
struct TInfoText {
    TText Text;
};

// What a "bext" loudness field holds when it was not measured.
inline constexpr std::int16_t LoudnessUnset = 0x7FFF;

// "bext": the broadcast extension.
struct TBext {
    TText Description, Originator, OriginatorReference, OriginationDate, OriginationTime;
    std::uint64_t TimeReference = 0;  // samples since midnight
    std::uint16_t Version = 0;
    std::optional<std::array<std::uint8_t, 64>> Umid;  // version 1 and up, when not all zero
    // Version 2 and up: hundredths of LUFS, LU or dBTP, as stored; LoudnessUnset where
    // the value was not measured.
    struct TLoudness {
        std::int16_t Value = 0, Range = 0, MaxTruePeak = 0, MaxMomentary = 0, MaxShortTerm = 0;
    };
    std::optional<TLoudness> Loudness;
    TText CodingHistory;
    // Set after the walk from the file's format, wherever it stands.
    std::optional<std::uint32_t> Rate;
    std::string Clock;  // the time reference as hh:mm:ss.fff at Rate
};

// "cart": the cart chunk's identification and dates.
struct TCart {
    TText Version, Title, Artist, CutId, StartDate, StartTime, EndDate, EndTime;
};

// "iXML" and "axml".
struct TXml {
    std::uint64_t TextLength = 0;  // bytes before the first zero byte
    TText Root;                    // the root element's name; empty when none was found
    TText Preview;                 // the first TextLimit characters
    std::uint64_t Checked = 0;     // bytes given to the parser
    bool Whole = false;            // the parser saw all of the text
    // Well-formed, not, or unknown (no error in a prefix that was not the whole).
    std::optional<bool> WellFormed;
    std::string Error;  // the parser's message, with line and column
    // What an "iXML" says of its audio, each when given as a whole number: SPEED's
    // FILE_SAMPLE_RATE and AUDIO_BIT_DEPTH, TRACK_LIST's TRACK_COUNT.
    std::optional<std::uint32_t> SampleRate;
    std::optional<std::uint16_t> BitDepth, TrackCount;
};

struct TCuePoint {
    std::uint32_t Id = 0;
    std::uint32_t Position = 0;           // the sample offset
    std::optional<double> Seconds;        // after the walk, at the file's rate
    std::optional<TText> Label, Note;     // joined after the walk from "adtl"
    std::optional<std::uint32_t> Length;  // from an "ltxt" of the same id
};

// "cue ".
struct TCue {
    std::uint32_t Count = 0;        // as stated
    std::vector<TCuePoint> Points;  // at most CuePointLimit
    bool Cut = false;               // more points than the limit
};

// "labl", "note" and "ltxt" in a "LIST" of type "adtl".
struct TLabel {
    std::uint32_t CueId = 0;
    std::optional<std::uint32_t> Length;    // "ltxt" only: samples the region spans
    std::array<std::uint8_t, 4> Purpose{};  // "ltxt" only
    TText Text;
};

struct TLoop {
    std::uint32_t CueId = 0, Type = 0, Start = 0, End = 0, Fraction = 0, PlayCount = 0;
};

// "smpl".
struct TSampler {
    std::uint32_t Manufacturer = 0, Product = 0, SamplePeriod = 0, UnityNote = 0, PitchFraction = 0;
    std::uint32_t SmpteFormat = 0, SmpteOffset = 0, LoopCount = 0, SamplerDataSize = 0;
    std::vector<TLoop> Loops;  // at most LoopLimit
    bool Cut = false;
};

// "inst".
struct TInstrument {
    std::uint8_t UnityNote = 0;
    std::int8_t FineTune = 0;  // cents
    std::int8_t Gain = 0;      // dB
    std::uint8_t LowNote = 0, HighNote = 0, LowVelocity = 0, HighVelocity = 0;
};

// "acid".
struct TAcid {
    std::uint32_t Flags = 0;
    std::uint16_t RootNote = 0;
    std::uint32_t Beats = 0;
    std::uint16_t MeterDenominator = 0, MeterNumerator = 0;
    float Tempo = 0;
};

struct TPeakValue {
    float Value = 0;
    std::uint32_t Position = 0;  // the frame it is in
};

// "PEAK".
struct TPeak {
    std::uint32_t Version = 0;
    std::uint32_t TimeStamp = 0;       // seconds since 1970
    std::uint64_t Room = 0;            // channel entries the size has room for
    bool Uneven = false;               // and a part of one more
    std::vector<TPeakValue> Channels;  // at most PeakChannelLimit
    bool Cut = false;
};

// "id3 " and "ID3 ": an ID3v2 tag and the text frames people read.
struct TId3 {
    std::uint8_t Major = 0, Revision = 0;
    std::uint32_t Size = 0;  // the tag's stated size, without its 10-byte header
    std::optional<TText> Title, Artist, Album, Comment;
    bool FramesCut = false;  // the tag is longer than the part read
};

// How the 16 bytes of an "MD5 " chunk hold the digest. Archive tools store it as a
// little-endian 128-bit number (the printed digest's bytes reversed); older files of
// ours hold the bytes in the order the digest is printed.
enum class TMd5Order { LittleEndian, Printed };

// "MD5 ": the digest of the data chunk as stated, and as computed with verification on.
struct TMd5 {
    // As md5sum prints it: read as a little-endian number, or, once verification found
    // the bytes match in the printed order, in that order (Order says which).
    std::array<std::uint8_t, 16> Stated{};
    TMd5Order Order = TMd5Order::LittleEndian;
    std::optional<std::array<std::uint8_t, 16>> Computed;
};

// "JUNK", "PAD " and "FLLR".
struct TPadding {
    std::uint64_t Checked = 0;               // bytes looked at from the start, at most PaddingCheckLimit
    std::optional<std::uint64_t> NonZeroAt;  // offset in the file of the first non-zero byte seen
};

using TChunkFields = std::variant<std::monostate, TInfoText, TBext, TCart, TXml, TCue, TLabel, TSampler, TInstrument,
                                  TAcid, TPeak, TId3, TMd5, TPadding>;

}  // namespace wavpeek::check
