#pragma once

// The lenient, byte-exact check of a RIFF/WAVE file behind "wavpeek-cli check": what
// it finds, and the sources it reads from.

#include "ChunkFields.h"
#include "Diagnostics.h"
#include "FourCC.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wavpeek::check {

// The file layer's four-character code, under the name the command line's code knows.
using TId = TFourCC;

enum class TKind { Unknown, Riff, Rifx, Rf64, Bw64 };
// The state of the byte after an odd-sized body.
enum class TPad { None, Zero, NonZero, Missing };
// What the frames and the duration of the "data" chunk were worked out from.
enum class TDurationBasis {
    None,
    Frames,    // data bytes / block align: one sample per channel in each frame
    Blocks,    // whole blocks x samples per block
    Fact,      // the sample length "fact" gives, within the padding of the last block
    ByteRate,  // data bytes / byte rate: a format whose frames are not known
};
// What decided where the samples of the "data" chunk end; the repair writes that layout.
enum class TDataEnd {
    Stated,   // its size: the end of the file or a chunk follows it
    Cut,      // its size, a real one, past the end of the file: the file was cut there
    FileEnd,  // a size never finalised and no chunk after the samples: the end of the file
    Chain,    // a chain of whole chunks from there runs exactly to the end of the file
    Frames,   // sizes from the last header update, and whole frames, no chunk, up to the end of the file
};

struct TChunk {
    std::uint64_t Offset = 0;
    TFourCC Id{};
    std::uint32_t SizeField = 0;   // as stored
    std::uint64_t Size = 0;        // as used: from "ds64" when the field sends there, or the bytes to
                                   // the end of the file for a "data" size never finalised
    std::uint64_t BodyInFile = 0;  // body bytes walked as body; less than Size on an overrun
    TPad Pad = TPad::None;
    std::uint8_t PadValue = 0;
    bool IsList = false;
    TFourCC ListType{};
    TChunkFields Fields;  // what a decoder found in the body; empty for kinds it does not know
    std::vector<TChunk> Children;
    std::uint64_t PastRiffEnd = 0;    // bytes of the chunk beyond the end the RIFF size gives
    bool Placeholder = false;         // a "data" size never finalised: Size is what runs to the end of the file
    TDataEnd End = TDataEnd::Stated;  // for the top-level "data": what decided where its samples end
};

struct TExtensible {
    std::uint16_t ValidBits = 0;
    std::uint32_t ChannelMask = 0;
    std::array<std::uint8_t, 16> SubFormat{};   // as stored
    std::string SubFormatText;                  // canonical GUID text
    std::optional<std::uint16_t> SubFormatTag;  // when it is the usual tag-based GUID
};

struct TFormat {
    std::uint64_t Offset = 0;  // of the chunk header
    std::uint64_t ChunkSize = 0;
    std::uint64_t BodyInFile = 0;
    std::uint16_t Tag = 0;
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t ByteRate = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::optional<std::uint16_t> CbSize;
    std::optional<TExtensible> Extensible;
    // Block-coded formats (IMA ADPCM, MS ADPCM, GSM 6.10): as the extension states it.
    std::optional<std::uint16_t> SamplesPerBlock;
    // MS ADPCM: the number of predictor pairs stated, and those read (at most CoefficientLimit).
    std::optional<std::uint16_t> CoefficientCount;
    std::vector<std::pair<std::int16_t, std::int16_t>> Coefficients;
};

struct TFact {
    std::uint64_t Offset = 0;  // of the chunk header
    std::uint64_t Size = 0;
    std::optional<std::uint32_t> SampleLength;  // none when the body is too short
};

struct TData {
    std::uint64_t Offset = 0;     // of the chunk header
    std::uint64_t Size = 0;       // as used: with a placeholder, what runs to the end of the file
    std::uint64_t Available = 0;  // body bytes the file holds
    std::uint32_t SizeField = 0;  // as stored
    bool Placeholder = false;     // the header was never finalised
    TDataEnd End = TDataEnd::Stated;
    std::optional<std::uint64_t> Frames;
    std::optional<double> Seconds;
    TDurationBasis Basis = TDurationBasis::None;
    std::optional<std::uint64_t> Blocks;           // whole blocks held, for a block-coded format
    std::optional<std::uint32_t> SamplesPerBlock;  // as used for Frames
};

struct TDs64 {
    std::uint64_t RiffSize = 0;
    std::uint64_t DataSize = 0;
    std::uint64_t SampleCount = 0;
    std::uint32_t TableLength = 0;
    std::vector<std::pair<TFourCC, std::uint64_t>> Table;  // the entries read
};

struct TDiagnostic {
    TSeverity Severity = TSeverity::Note;
    TCode Code = TCode::NotRiff;  // CodeKey gives the output's key
    std::uint64_t Offset = 0;
    std::string Message;  // may hold raw identifier bytes: escape before showing
    std::vector<std::pair<std::string, std::uint64_t>> Numbers;
    // Errors of one code beyond DiagnosticLimit, kept as one (and, in the reports, a
    // run of one code): how many, and the offset of the last; Message and Numbers are
    // the first one's.
    std::uint64_t Count = 1;
    std::uint64_t LastOffset = 0;
};

struct TAccount {
    std::uint64_t Header = 0;
    std::uint64_t ChunkHeaders = 0;
    std::uint64_t Bodies = 0;
    std::uint64_t PadBytes = 0;
    std::uint64_t Gaps = 0;
    std::uint64_t Trailing = 0;

    std::uint64_t Total() const { return Header + ChunkHeaders + Bodies + PadBytes + Gaps + Trailing; }
};

struct TCheckResult {
    TKind Kind = TKind::Unknown;
    TFourCC FormType{};
    std::uint32_t RiffSizeField = 0;
    std::uint64_t RiffSize = 0;  // as used: from "ds64" for RF64/BW64
    std::uint64_t Length = 0;
    std::optional<TDs64> Ds64;
    std::vector<TChunk> Chunks;
    std::uint64_t ChunkCount = 0;      // every chunk walked, nested ones included
    std::uint64_t UnlistedChunks = 0;  // walked and accounted but not kept in Chunks
    std::optional<TFormat> Format;     // the first "fmt ", the one readers commonly use
    std::optional<TData> Data;         // the first "data"
    std::optional<TFact> Fact;         // the first "fact"
    // In file order; beyond DiagnosticLimit, notes and warnings are left out and errors
    // kept, one entry per code.
    std::vector<TDiagnostic> Diagnostics;
    std::uint64_t SuppressedDiagnostics = 0;  // notes and warnings left out beyond DiagnosticLimit
    std::uint64_t Errors = 0;                 // every diagnostic found by severity, repeats and
    std::uint64_t Warnings = 0;               // suppressed ones included
    std::uint64_t Notes = 0;
    // With TCheckOptions::Hash, the MD5 of the "data" body the file holds.
    std::optional<std::array<std::uint8_t, 16>> DataMd5;
    TAccount Account;

    bool HasError() const;
};

// Limits that keep the work bounded on hostile files.
inline constexpr std::size_t TextLimit = 200;
inline constexpr std::size_t ListedChunkLimit = 10000;
inline constexpr std::size_t DiagnosticLimit = 1000;
inline constexpr std::uint64_t ResyncWindow = 1 << 20;
inline constexpr std::size_t CoefficientLimit = 32;
inline constexpr std::size_t CuePointLimit = 4096;  // a chunk's; and so for loops and peaks
inline constexpr std::size_t LoopLimit = 256;
inline constexpr std::size_t PeakChannelLimit = 256;
inline constexpr std::size_t DecodedEntryLimit = 65536;  // cue points, loops and peaks of the whole file
inline constexpr std::size_t XmlParseLimit = 1 << 20;    // bytes of iXML or axml given to the parser
inline constexpr std::size_t Id3ReadLimit = 64 * 1024;
// The bytes before the end of the file searched for the chunks a recorder wrote after
// its samples, and for identifiers among bytes that may continue the samples.
inline constexpr std::uint64_t ChainWindow = 16 << 20;
inline constexpr std::size_t PaddingCheckLimit = 64 * 1024;  // bytes of padding looked at for non-zero ones

// Rules for the broadcast metadata beyond what every file must follow: the EBU's for
// "bext", and the federal digitisation guidelines' (which take in the EBU's).
enum class TRules { None, Ebu, Fadgi };

struct TCheckOptions {
    // Reads the whole "data" chunk to compare it with the digest an "MD5 " chunk states.
    bool Verify = false;
    // Reads the "data" chunk once, whole, for the MD5 of the samples (DataMd5).
    bool Hash = false;
    TRules Rules = TRules::None;
    // Bytes after a finalised "data" chunk that look like the recording going on are its
    // samples: the reading "repair --reconstruct" may write. Otherwise they are trailing bytes.
    bool TakeContinuing = false;
};

// Random access to the bytes being checked.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::uint64_t Length() const = 0;
    // Fills Buffer from Offset; bytes past the end (a file that shrank) read as zero.
    // Throws EReadError when the bytes cannot be read.
    virtual void ReadAt(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const = 0;
    // The offset of the first byte from From on, before To, that is not zero; To when all
    // are. Reads in large blocks; sources that can do better (holes, memory) override it.
    virtual std::uint64_t FindNonZero(std::uint64_t From, std::uint64_t To) const;
};

// The sources Check reads from, for callers that check more than once: bytes in memory
// (kept by reference), and an open regular file read with pread, its length taken now
// (EReadError when it cannot be).
std::unique_ptr<TByteSource> MemorySource(std::span<const std::uint8_t> Bytes);
std::unique_ptr<TByteSource> FdSource(int Fd);

// Walks every byte of Source leniently; never throws for malformed content, and reads
// no body it does not decode, up to each decoder's cap; with Options.Verify, also the
// "data" chunk once, whole, when an "MD5 " chunk states its digest.
TCheckResult Check(const TByteSource& Source, const TCheckOptions& Options = {});
// The same over bytes in memory.
TCheckResult CheckBytes(std::span<const std::uint8_t> Bytes, const TCheckOptions& Options = {});
// The same over an open regular file, read with pread; EReadError on an I/O failure.
TCheckResult CheckFd(int Fd, const TCheckOptions& Options = {});
// Opens FileName read-only without blocking and without holding it against others,
// and checks it. Throws EFOpenError (platform's text) when it cannot be opened or is
// not a regular file, EReadError on an I/O failure.
TCheckResult CheckFile(const std::string& FileName, const TCheckOptions& Options = {});

// "PCM", "IEEE float", ... or empty when the tag is not known.
std::string_view FormatTagName(std::uint16_t Tag);
std::string_view KindName(TKind Kind);
std::string_view SeverityName(TSeverity Severity);
std::string_view PadName(TPad Pad);
// "stated", "cut", "end-of-file", "chunk-chain", "whole-frames".
std::string_view DataEndName(TDataEnd End);
// "frames", "blocks", "fact", "byte-rate"; empty for none.
std::string_view BasisName(TDurationBasis Basis);
// Samples at Rate as hh:mm:ss.fff, the milliseconds cut rather than rounded; Rate not zero.
std::string ClockText(std::uint64_t Samples, std::uint32_t Rate);

}  // namespace wavpeek::check
