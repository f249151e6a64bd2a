/*
 * Checks whether a byte source holds a well-formed RIFF-family WAVE file, and returns diagnostics,
 * a chunk tree and a byte accounting in a TCheckResult. The public entry points wrap a span, a
 * file descriptor or a file name in a TByteSource and hand it to a TChecker. Its Run reads the
 * 12-byte head, reads the "ds64" sizes for RF64 and BW64, and walks the chunks, recursing into
 * LIST bodies. It then checks the first "fmt " and "data" chunks the walk recorded. Both sources
 * here zero-fill any bytes past the end, so the checker reads fixed-size buffers without handling
 * short reads, and the Big flag set from the head decides the byte order of every later field.
 */
#include "WavCheck.h"

#include "Errors.h"
#include "LittleEndian.h"
#include "Streams.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::check {

namespace {

// A 32-bit size field holding this value defers to the "ds64" chunk; ResolveSize and ReadDs64 test
// for it.
constexpr std::uint32_t Placeholder = 0xFFFFFFFF;
// LIST chunks nested deeper than this are counted as body bytes rather than walked, which bounds
// the recursion of Walk.
constexpr int MaxListDepth = 8;
// Only this many bytes of a "fmt " body are read; DecodeFormat uses at most the first 40.
constexpr std::size_t FmtReadLimit = 64;
// The 28 bytes of fixed "ds64" fields, plus room for 32 table entries of 12 bytes each (identifier
// and 64-bit size), 412 bytes in all; later entries are not read.
constexpr std::size_t Ds64ReadLimit = 28 + 12 * 32;

// Inclusive printable ASCII range; space counts, so "fmt " passes.
bool IsPrintable(std::uint8_t Byte)
{
    return Byte >= 0x20 && Byte <= 0x7E;
}

bool IsPrintable(const TId& Id)
{
    return std::all_of(Id.begin(), Id.end(), [](std::uint8_t B) { return IsPrintable(B); });
}

// Compares exactly four bytes, so the terminating zero of Text plays no part.
bool IdIs(const TId& Id, const char (&Text)[5])
{
    return std::memcmp(Id.data(), Text, 4) == 0;
}

// P must point at four readable bytes; the bytes are taken in file order, whatever Big says.
TId IdAt(const std::uint8_t* P)
{
    return {P[0], P[1], P[2], P[3]};
}

// The identifier's four bytes quoted, unescaped: the renderers escape whole messages.
std::string Quoted(const TId& Id)
{
    std::string Text(1, '"');
    Text.append(Id.begin(), Id.end());
    Text += '"';
    return Text;
}

std::string Num(std::uint64_t V)
{
    return std::to_string(V);
}

// Only 1 takes the singular: Bytes(0) gives "0 bytes".
std::string Bytes(std::uint64_t V)
{
    return Num(V) + (V == 1 ? " byte" : " bytes");
}

// Tags whose frame size follows from channels and bits, so block align and byte rate can be
// checked and frames counted; FormatTagName names them PCM, IEEE float, A-law and mu-law.
bool IsLinear(std::uint16_t Tag)
{
    return Tag == 1 || Tag == 3 || Tag == 6 || Tag == 7;
}

// For EXTENSIBLE with a recognised sub-format, the sub-format's tag replaces 0xFFFE so the linear
// checks below apply to it; otherwise the stated tag is returned.
std::uint16_t EffectiveTag(const TFormat& Format)
{
    if (Format.Tag == 0xFFFE && Format.Extensible && Format.Extensible->SubFormatTag)
        return *Format.Extensible->SubFormatTag;
    return Format.Tag;
}

// Byte source over an in-memory span; the memory must outlive the source.
class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> Bytes) : Bytes(Bytes) {}
    std::uint64_t Length() const override { return Bytes.size(); }
    // Zero-fills Buffer first, then copies whatever part lies inside the span: for a 10-byte span,
    // Offset 8 and Count 4 copy two bytes and leave two zeros; an Offset past the end leaves all
    // zeros.
    void ReadAt(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const override
    {
        if (Count == 0)
            return;
        std::memset(Buffer, 0, Count);
        if (Offset < Bytes.size())
            std::memcpy(Buffer, Bytes.data() + Offset, std::min<std::uint64_t>(Count, Bytes.size() - Offset));
    }

private:
    std::span<const std::uint8_t> Bytes;
};

// Serves the small reads of headers and decoded fields from one cached page, so that a
// file of many small chunks costs one system call per page, not one per chunk.
class TFdSource final : public TByteSource {
public:
    TFdSource(int Fd, std::uint64_t Size) : Fd(Fd), Size(Size) {}
    std::uint64_t Length() const override { return Size; }
    void ReadAt(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const override
    {
        if (Count == 0)
            return;
        // Start of the 4096-byte page holding Offset: Offset 5000 gives Base 4096.
        const std::uint64_t Base = Offset - Offset % PageSize;
        // A read that crosses the page end bypasses the cache: Offset 4090 with Count 8 has Base 0
        // and reaches 4098, past 4096.
        if (Offset + Count > Base + PageSize) {
            ReadDirect(Offset, Buffer, Count);
            return;
        }
        if (Base != PageAt) {
            // Invalidated before the fill, so if ReadDirect throws, the partly filled page is
            // never served later.
            PageAt = std::numeric_limits<std::uint64_t>::max();
            ReadDirect(Base, Page, PageSize);
            PageAt = Base;
        }
        std::memcpy(Buffer, Page + (Offset - Base), Count);
    }

private:
    static constexpr std::size_t PageSize = 4096;

    // Reads up to Count bytes, never past the Size taken at construction, and loops over short
    // reads and EINTR; whatever is not read is zeroed, so Buffer always ends up fully defined. Any
    // other read failure throws EReadError.
    void ReadDirect(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const
    {
        std::size_t Done = 0;
        // Past the length taken at the start, even a file that grew reads as zero.
        const std::size_t Wanted = Offset >= Size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(Count, Size - Offset));
        while (Done < Wanted) {
            const ssize_t Got = pread(Fd, Buffer + Done, Wanted - Done, static_cast<off_t>(Offset + Done));
            if (Got > 0)
                Done += static_cast<std::size_t>(Got);
            else if (Got == 0)
                break;  // the file shrank meanwhile
            else if (errno != EINTR)
                throw EReadError("Read error at offset " + Num(Offset + Done) + ": " + SystemErrorText(errno));
        }
        // Zeroes both the part beyond Size and any tail left unread because the file shrank.
        std::memset(Buffer + Done, 0, Count - Done);
    }

    int Fd;
    std::uint64_t Size;
    // Mutable because ReadAt is const; it holds the page starting at PageAt.
    mutable std::uint8_t Page[PageSize];
    // The maximum value means no page is cached; it is never a multiple of 4096, so it never
    // equals a Base.
    mutable std::uint64_t PageAt = std::numeric_limits<std::uint64_t>::max();
};

// One-shot checker: construct it over a source and call Run once. Run moves R out, so the object
// holds no usable result afterwards. L is the source length taken once, at construction.
class TChecker {
public:
    explicit TChecker(const TByteSource& Source) : Src(Source), L(Source.Length()) {}
    TCheckResult Run();

private:
    using TNumbers = std::vector<std::pair<std::string, std::uint64_t>>;

    // Every multi-byte read goes through these helpers so that RIFX files, for which ReadHead sets
    // Big, decode big-endian.
    std::uint16_t U16(const std::uint8_t* P) const
    {
        return Big ? static_cast<std::uint16_t>((P[0] << 8) | P[1]) : GetU16Le(P);
    }
    std::uint32_t U32(const std::uint8_t* P) const
    {
        if (!Big)
            return GetU32Le(P);
        return (static_cast<std::uint32_t>(P[0]) << 24) | (static_cast<std::uint32_t>(P[1]) << 16) |
               (static_cast<std::uint32_t>(P[2]) << 8) | P[3];
    }
    // Builds the value from two 32-bit words: little-endian puts the high half second, big-endian
    // first. For bytes 01 00 00 00 02 00 00 00 read little-endian, the result is
    // 0x0000000200000001.
    std::uint64_t U64(const std::uint8_t* P) const
    {
        const std::uint64_t First = U32(P), Second = U32(P + 4);
        return Big ? (First << 32) | Second : (Second << 32) | First;
    }

    void Diag(TSeverity Severity, std::string Code, std::uint64_t Offset, std::string Message,
              TNumbers Numbers = {});
    // False, with the diagnostic counted as suppressed, once the list is full: lets the
    // per-chunk diagnostics skip building their text.
    bool Wanted(TSeverity Severity);
    bool ReadHead();
    void ReadDs64();
    std::uint64_t ResolveSize(const TId& Id, std::uint32_t Field) const;
    // Start is where the chunks begin, Bound where the container's bytes end (no chunk may reach
    // past it) and StopAt where its size says the chunks end. InInfo makes the chunk bodies read
    // as text.
    std::uint64_t Walk(std::uint64_t Start, std::uint64_t Bound, std::uint64_t StopAt, int Depth, bool InInfo,
                       const std::string& Container, std::vector<TChunk>& Out);
    std::uint64_t DecidePad(TChunk& Chunk, std::uint64_t End, std::uint64_t Bound, const std::string& Container);
    int HeaderScore(std::uint64_t At, std::uint64_t Bound);
    std::optional<std::uint64_t> Resync(std::uint64_t From, std::uint64_t Bound);
    void ReadText(TChunk& Chunk);
    void NoteTopLevel(const TChunk& Chunk);
    TFormat DecodeFormat(const TChunk& Chunk);
    void CheckFormat();
    void CheckData();

    // Referenced, not owned: the source must outlive the checker.
    const TByteSource& Src;
    const std::uint64_t L;
    TCheckResult R;
    bool Big = false;
    // Chunks kept in the tree so far, counted over all levels against ListedChunkLimit.
    std::size_t Listed = 0;
};

// Errors are counted even when the list is full, so HasError and the error count stay right after
// suppression.
void TChecker::Diag(TSeverity Severity, std::string Code, std::uint64_t Offset, std::string Message,
                    TNumbers Numbers)
{
    if (Severity == TSeverity::Error)
        ++R.Errors;
    if (R.Diagnostics.size() >= DiagnosticLimit) {
        ++R.SuppressedDiagnostics;
        return;
    }
    R.Diagnostics.push_back({Severity, std::move(Code), Offset, std::move(Message), std::move(Numbers)});
}

// When this returns false it has already counted the suppressed diagnostic, and the error if it is
// one, so the caller must then not call Diag as well; when it returns true, Diag does the
// counting.
bool TChecker::Wanted(TSeverity Severity)
{
    if (R.Diagnostics.size() < DiagnosticLimit)
        return true;
    if (Severity == TSeverity::Error)
        ++R.Errors;
    ++R.SuppressedDiagnostics;
    return false;
}

// Reads the 12-byte head; false when there is nothing to walk.
bool TChecker::ReadHead()
{
    // Zeroed so that a file shorter than 12 bytes leaves zeros in the unread part.
    std::uint8_t Head[12] = {};
    Src.ReadAt(0, Head, std::min<std::uint64_t>(L, 12));
    const TId Magic = IdAt(Head);
    // Fewer than 4 bytes cannot hold a magic, so Kind stays Unknown.
    if (L >= 4) {
        if (IdIs(Magic, "RIFF"))
            R.Kind = TKind::Riff;
        else if (IdIs(Magic, "RIFX"))
            R.Kind = TKind::Rifx;
        else if (IdIs(Magic, "RF64"))
            R.Kind = TKind::Rf64;
        else if (IdIs(Magic, "BW64"))
            R.Kind = TKind::Bw64;
    }
    if (R.Kind == TKind::Unknown) {
        // Without a recognised head the whole file counts as trailing bytes.
        R.Account.Trailing = L;
        Diag(TSeverity::Error, "not-riff", 0,
             L == 0 ? "the file is empty" : "not a RIFF file: it does not begin with \"RIFF\", \"RIFX\", \"RF64\" or \"BW64\"");
        return false;
    }
    // Must be set before the first U32 below reads the size field.
    Big = R.Kind == TKind::Rifx;
    // A known magic but a cut head: for a 7-byte file, all 7 bytes are counted as header and
    // nothing is walked.
    if (L < 12) {
        R.Account.Header = L;
        Diag(TSeverity::Error, "head-short", 0, "the file ends after " + Bytes(L) + ", inside the 12-byte RIFF head",
             {{"length", L}});
        return false;
    }
    R.Account.Header = 12;
    // RiffSize starts as the 32-bit field; ReadDs64 may replace it with the 64-bit value.
    R.RiffSizeField = U32(Head + 4);
    R.RiffSize = R.RiffSizeField;
    R.FormType = IdAt(Head + 8);
    // A wrong form type is reported, but the walk still goes on.
    if (!IdIs(R.FormType, "WAVE"))
        Diag(TSeverity::Error, "form-not-wave", 8, "form type is " + Quoted(R.FormType) + ", not \"WAVE\"");
    return true;
}

// Reads the "ds64" chunk expected at offset 12. On any failure R.Ds64 stays empty, so sizes keep
// their 32-bit fields, placeholders included.
void TChecker::ReadDs64()
{
    std::uint8_t Header[8] = {};
    if (L >= 20)
        Src.ReadAt(12, Header, 8);
    if (L < 20 || !IdIs(IdAt(Header), "ds64")) {
        Diag(TSeverity::Error, "ds64-missing", 12, "no \"ds64\" chunk at offset 12, where 64-bit files keep their sizes");
        return;
    }
    const std::uint64_t Size = U32(Header + 4);
    // Body bytes read, bounded by the stated size, by what the file holds after offset 20 and by
    // the buffer: a stated size of 1000 in a 100-byte file gives 80.
    const std::uint64_t Count = std::min<std::uint64_t>({Size, L - 20, Ds64ReadLimit});
    // Under 28 bytes there is no room for the RIFF size, data size, sample count and table length.
    if (Count < 28) {
        Diag(TSeverity::Error, "ds64-short", 12,
             "\"ds64\" holds " + Bytes(Count) + " of the 28 its sizes need", {{"size", Size}});
        return;
    }
    std::uint8_t Body[Ds64ReadLimit] = {};
    Src.ReadAt(20, Body, Count);
    TDs64 Ds64;
    Ds64.RiffSize = U64(Body);
    Ds64.DataSize = U64(Body + 8);
    Ds64.SampleCount = U64(Body + 16);
    Ds64.TableLength = U32(Body + 24);
    // Entries are read while a whole 12-byte entry fits in Count and fewer than TableLength have
    // been taken, so a large TableLength just yields fewer entries.
    for (std::uint64_t At = 28; At + 12 <= Count && Ds64.Table.size() < Ds64.TableLength; At += 12)
        Ds64.Table.emplace_back(IdAt(Body + At), U64(Body + At + 4));
    // The 64-bit RIFF size replaces the 32-bit one for every later check.
    R.RiffSize = Ds64.RiffSize;
    R.Ds64 = std::move(Ds64);
    if (R.RiffSizeField != Placeholder)
        Diag(TSeverity::Note, "ds64-riff-field", 4,
             "the 32-bit RIFF size is " + Num(R.RiffSizeField) + ", not the placeholder 4294967295; the \"ds64\" size " +
                 Num(R.RiffSize) + " is used",
             {{"riff_size_field", R.RiffSizeField}});
}

// A placeholder "data" size takes the "ds64" data size, and other identifiers take the first
// matching table entry. A placeholder with no match stays 4294967295.
std::uint64_t TChecker::ResolveSize(const TId& Id, std::uint32_t Field) const
{
    if (!R.Ds64 || Field != Placeholder)
        return Field;
    if (IdIs(Id, "data"))
        return R.Ds64->DataSize;
    for (const auto& [TableId, Size] : R.Ds64->Table)
        if (TableId == Id)
            return Size;
    return Field;
}

// 2: printable identifier and a size that fits; 1: printable identifier; 0: neither.
int TChecker::HeaderScore(std::uint64_t At, std::uint64_t Bound)
{
    // At is tested against Bound first so that Bound - At cannot wrap.
    if (At > Bound || Bound - At < 8)
        return 0;
    std::uint8_t Header[8];
    Src.ReadAt(At, Header, 8);
    if (!IsPrintable(IdAt(Header)))
        return 0;
    // The resolved size must fit between the header's end and Bound: with At 100 and Bound 120,
    // sizes up to 12 score 2.
    return ResolveSize(IdAt(Header), U32(Header + 4)) <= Bound - At - 8 ? 2 : 1;
}

// The first offset from From on that holds a plausible header, scanning forward at
// most ResyncWindow bytes.
std::optional<std::uint64_t> TChecker::Resync(std::uint64_t From, std::uint64_t Bound)
{
    // Scans in 64 KiB blocks. Each read takes 7 extra bytes so that a header starting in a block's
    // last 7 bytes can be tested without a second read, and I < Block tests each offset once.
    constexpr std::size_t Block = 64 * 1024;
    std::vector<std::uint8_t> Buffer(Block + 8);
    if (Bound < From || Bound - From < 8)
        return std::nullopt;
    // The last offset to test: no later than 8 bytes before Bound, and at most ResyncWindow past
    // From.
    const std::uint64_t Last = std::min(Bound - 8, From + ResyncWindow);
    for (std::uint64_t Base = From; Base <= Last; Base += Block) {
        // Never reads past Bound; the buffer's Block + 8 bytes hold the Block + 7 read.
        const std::uint64_t Count = std::min<std::uint64_t>(Block + 7, Bound - Base);
        Src.ReadAt(Base, Buffer.data(), Count);
        for (std::uint64_t I = 0; I + 8 <= Count && Base + I <= Last && I < Block; ++I) {
            const std::uint8_t* P = Buffer.data() + I;
            // The same test as a score of 2 in HeaderScore, applied to the buffered bytes.
            if (IsPrintable(IdAt(P)) && ResolveSize(IdAt(P), U32(P + 4)) <= Bound - (Base + I) - 8)
                return Base + I;
        }
    }
    return std::nullopt;
}

// Reads at most TextLimit + 1 body bytes, and the text stops at the first zero byte. The extra
// byte tells text longer than TextLimit apart, and such text is cut to TextLimit and marked.
void TChecker::ReadText(TChunk& Chunk)
{
    const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Chunk.Size, TextLimit + 1));
    std::vector<std::uint8_t> Buffer(Count);
    Src.ReadAt(Chunk.Offset + 8, Buffer.data(), Count);
    const auto Zero = std::find(Buffer.begin(), Buffer.end(), 0);
    Chunk.HasText = true;
    Chunk.Text.assign(Buffer.begin(), Zero);
    if (Chunk.Text.size() > TextLimit) {
        Chunk.Text.resize(TextLimit);
        Chunk.TextCut = true;
    }
}

// Decides, for an odd-sized chunk whose body ends at End, whether a pad byte follows, and returns
// where the next chunk starts. For example, if End holds a zero byte and End + 1 starts a "LIST"
// header whose size fits, the scores are 0 against 2, so the pad is taken and End + 1 is returned.
std::uint64_t TChecker::DecidePad(TChunk& Chunk, std::uint64_t End, std::uint64_t Bound, const std::string& Container)
{
    const auto What = [&] { return Quoted(Chunk.Id) + " at " + Num(Chunk.Offset) + " has odd size " + Num(Chunk.Size); };
    // No byte is left in the container for a pad, so the next position stays at End.
    if (End >= Bound) {
        Chunk.Pad = TPad::Missing;
        Diag(TSeverity::Warning, "pad-missing", End, What() + "; " + Container + " ends before its pad byte");
        return End;
    }
    std::uint8_t Pad = 0;
    Src.ReadAt(End, &Pad, 1);
    // A tie keeps the padded reading, the layout RIFF prescribes.
    const bool Padded = End + 1 == Bound || HeaderScore(End + 1, Bound) >= HeaderScore(End, Bound);
    if (!Padded) {
        Chunk.Pad = TPad::Missing;
        Diag(TSeverity::Warning, "pad-missing", End,
             What() + "; the file follows the unpadded layout: no pad byte, the next chunk header starts right after the body, at " + Num(End));
        return End;
    }
    // A taken pad byte is counted in the accounting whatever its value; only a nonzero value is
    // warned about.
    Chunk.Pad = Pad == 0 ? TPad::Zero : TPad::NonZero;
    Chunk.PadValue = Pad;
    ++R.Account.PadBytes;
    if (Pad != 0) {
        char Hex[8];
        std::snprintf(Hex, sizeof Hex, "0x%02x", Pad);
        Diag(TSeverity::Warning, "pad-nonzero", End, "the pad byte after " + Quoted(Chunk.Id) + " at " +
                                                         Num(Chunk.Offset) + " is " + Hex + ", not zero",
             {{"value", Pad}});
    }
    // The padded layout is only a note, so its text is built only while the list has room.
    if (Wanted(TSeverity::Note))
        Diag(TSeverity::Note, "pad-present", End,
             What() + "; the file follows the padded layout, with a pad byte at " + Num(End) +
                 " (readers that skip exactly the chunk size land on it)");
    return End + 1;
}

// Each pass reads one 8-byte header at Pos, settles the chunk's body and where the next chunk
// starts, and loops until Pos reaches StopAt. The returned Pos can exceed StopAt when the last
// chunk runs past it. At the top level StopAt is below Bound when the file holds bytes beyond the
// RIFF size.
std::uint64_t TChecker::Walk(std::uint64_t Start, std::uint64_t Bound, std::uint64_t StopAt, int Depth, bool InInfo,
                             const std::string& Container, std::vector<TChunk>& Out)
{
    std::uint64_t Pos = Start;
    while (Pos < StopAt) {
        // Fewer than 8 bytes remain before Bound: the rest, up to StopAt, is counted as a gap, and
        // the walk ends there.
        if (Bound - Pos < 8) {
            if (Wanted(TSeverity::Warning))
                Diag(TSeverity::Warning, "fragment", Pos,
                     Bytes(StopAt - Pos) + " at " + Num(Pos) + " are too few for a chunk header before the end of " +
                         Container,
                     {{"bytes", StopAt - Pos}});
            R.Account.Gaps += StopAt - Pos;
            return StopAt;
        }
        // A few stray bytes (often a pad byte left outside its parent) before a
        // plausible header: skip them rather than read a chunk out of them.
        if (HeaderScore(Pos, Bound) == 0) {
            std::uint64_t Skip = 1;
            while (Skip < 8 && HeaderScore(Pos + Skip, Bound) < 2)
                ++Skip;
            if (Skip < 8) {
                R.Account.Gaps += Skip;
                if (Wanted(TSeverity::Warning))
                    Diag(TSeverity::Warning, "stray-bytes", Pos,
                         Bytes(Skip) + " at " + Num(Pos) + " stand between chunks; the next chunk header is at " +
                             Num(Pos + Skip),
                         {{"bytes", Skip}, {"next", Pos + Skip}});
                Pos += Skip;
                continue;
            }
        }
        std::uint8_t Header[8];
        Src.ReadAt(Pos, Header, 8);
        TChunk Chunk;
        Chunk.Offset = Pos;
        Chunk.Id = IdAt(Header);
        Chunk.SizeField = U32(Header + 4);
        Chunk.Size = ResolveSize(Chunk.Id, Chunk.SizeField);
        ++R.ChunkCount;
        R.Account.ChunkHeaders += 8;
        // Decided before any recursion, so a parent takes its slot before its children. A chunk
        // over the limit is still walked and accounted, but its children go into Scratch and are
        // dropped.
        const bool Keep = Listed < ListedChunkLimit;
        if (Keep)
            ++Listed;
        else
            ++R.UnlistedChunks;
        if (!IsPrintable(Chunk.Id) && Wanted(TSeverity::Warning))
            Diag(TSeverity::Warning, "id-unprintable", Pos,
                 "chunk identifier " + Quoted(Chunk.Id) + " at " + Num(Pos) + " is not printable text");
        // Compared only when the 32-bit "data" field holds a real value rather than the
        // placeholder.
        if (R.Ds64 && IdIs(Chunk.Id, "data") && Chunk.SizeField != Placeholder && Chunk.SizeField != R.Ds64->DataSize)
            Diag(TSeverity::Warning, "ds64-data-size", Pos + 4,
                 "\"data\" size " + Num(Chunk.SizeField) + " differs from the \"ds64\" data size " +
                     Num(R.Ds64->DataSize),
                 {{"size", Chunk.SizeField}, {"ds64_data_size", R.Ds64->DataSize}});

        const std::uint64_t BodyStart = Pos + 8;
        // Cannot wrap: the check above guarantees at least 8 bytes from Pos to Bound.
        const std::uint64_t Room = Bound - BodyStart;
        std::uint64_t Next = 0;
        std::vector<TChunk> Scratch;
        if (Chunk.Size > Room) {
            if (Wanted(TSeverity::Error))
                Diag(TSeverity::Error, "chunk-overrun", Pos,
                     Quoted(Chunk.Id) + " at " + Num(Pos) + " has size " + Num(Chunk.Size) + " and overruns " + Container +
                         " by " + Bytes(Chunk.Size - Room),
                     {{"size", Chunk.Size}, {"room", Room}, {"overrun", Chunk.Size - Room}});
            // A "data" chunk that runs past the end is a cut recording: its bytes are samples.
            std::optional<std::uint64_t> Found;
            // Any other overrunning chunk is taken to be a bad size, and the walk looks for the
            // next plausible header after its header.
            if (!IdIs(Chunk.Id, "data"))
                Found = Resync(BodyStart, Bound);
            if (Found) {
                R.Account.Gaps += *Found - BodyStart;
                if (Wanted(TSeverity::Warning))
                    Diag(TSeverity::Warning, "resync", BodyStart,
                         "resynchronised on a plausible chunk header at " + Num(*Found) + " after a gap of " +
                             Bytes(*Found - BodyStart),
                         {{"gap", *Found - BodyStart}, {"next", *Found}});
                Next = *Found;
            } else {
                // With no resync point the chunk keeps only the bytes present, and the walk goes
                // on at Bound, which ends it.
                Chunk.BodyInFile = Room;
                R.Account.Bodies += Room;
                Next = Bound;
            }
        } else {
            const std::uint64_t End = BodyStart + Chunk.Size;
            Chunk.BodyInFile = Chunk.Size;
            if (IdIs(Chunk.Id, "LIST") && Chunk.Size < 4 && Wanted(TSeverity::Warning))
                Diag(TSeverity::Warning, "list-short", Pos,
                     "\"LIST\" at " + Num(Pos) + " has size " + Num(Chunk.Size) + ", too small for its list type");
            // The LIST body, after its 4-byte type, is walked with its end as both Bound and
            // StopAt, so no child can reach past the parent.
            if (IdIs(Chunk.Id, "LIST") && Chunk.Size >= 4) {
                std::uint8_t Type[4];
                Src.ReadAt(BodyStart, Type, 4);
                Chunk.IsList = true;
                Chunk.ListType = IdAt(Type);
                R.Account.Bodies += 4;
                // Past the depth limit the rest of the list body is counted as plain body bytes.
                if (Depth < MaxListDepth)
                    Walk(BodyStart + 4, End, End, Depth + 1, IdIs(Chunk.ListType, "INFO"),
                         "\"LIST\" at " + Num(Pos), Keep ? Chunk.Children : Scratch);
                else
                    R.Account.Bodies += Chunk.Size - 4;
            } else {
                R.Account.Bodies += Chunk.Size;
                // Only direct children of an INFO list have their bodies read as text.
                if (InInfo)
                    ReadText(Chunk);
            }
            Next = End;
            // Only odd sizes raise the pad question; an even-sized chunk is followed directly by
            // the next header.
            if (Chunk.Size % 2 == 1)
                Next = DecidePad(Chunk, End, Bound, Container);
            // Checked only at the top level, where StopAt comes from the RIFF size.
            if (Depth == 0 && Next > StopAt && StopAt < Bound)
                Diag(TSeverity::Warning, "chunk-past-riff-end", Pos,
                     Quoted(Chunk.Id) + " at " + Num(Pos) + " ends " + Bytes(Next - StopAt) +
                         " past the end the RIFF size gives, " + Num(StopAt),
                     {{"beyond", Next - StopAt}});
        }
        // Runs for every top-level chunk, including chunks left out of the tree, so "fmt " and
        // "data" are found whatever the listing limit.
        if (Depth == 0)
            NoteTopLevel(Chunk);
        // Moved only after NoteTopLevel has used the chunk.
        if (Keep)
            Out.push_back(std::move(Chunk));
        Pos = Next;
    }
    return Pos;
}

// The first "fmt " is decoded and the first "data" recorded; each later one is reported as a
// duplicate. The chunk-after-data note fires for any top-level chunk after the first "data".
void TChecker::NoteTopLevel(const TChunk& Chunk)
{
    const bool IsFmt = IdIs(Chunk.Id, "fmt ");
    const bool IsData = IdIs(Chunk.Id, "data");
    if (R.Data && !IsData && Wanted(TSeverity::Note))
        Diag(TSeverity::Note, "chunk-after-data", Chunk.Offset,
             Quoted(Chunk.Id) + " at " + Num(Chunk.Offset) + " follows \"data\"; readers that stop at \"data\" miss it");
    if (IsFmt) {
        if (!R.Format)
            R.Format = DecodeFormat(Chunk);
        else
            Diag(TSeverity::Error, "fmt-duplicate", Chunk.Offset,
                 "another \"fmt \" at " + Num(Chunk.Offset) + "; readers commonly use the first, at " +
                     Num(R.Format->Offset),
                 {{"first", R.Format->Offset}});
    }
    if (IsData) {
        if (R.Data) {
            Diag(TSeverity::Error, "data-duplicate", Chunk.Offset,
                 "another \"data\" at " + Num(Chunk.Offset) + "; readers commonly use the first, at " +
                     Num(R.Data->Offset),
                 {{"first", R.Data->Offset}});
            return;
        }
        // Records the offset, the stated size and the bytes present; CheckData fills the frames
        // and seconds later.
        R.Data = TData{Chunk.Offset, Chunk.Size, Chunk.BodyInFile, {}, {}};
        if (!R.Format)
            Diag(TSeverity::Error, "data-before-fmt", Chunk.Offset,
                 "\"data\" at " + Num(Chunk.Offset) + " comes before any \"fmt \"");
    }
}

// Reads at most 64 body bytes that the file holds. B is zeroed, so fields past those bytes decode
// as 0; CheckFormat relies on Have to ignore them. cbSize is read only with 18 bytes present, and
// the extensible fields only with 40.
TFormat TChecker::DecodeFormat(const TChunk& Chunk)
{
    std::uint8_t B[FmtReadLimit] = {};
    const std::uint64_t Count = std::min<std::uint64_t>(Chunk.BodyInFile, FmtReadLimit);
    Src.ReadAt(Chunk.Offset + 8, B, Count);
    TFormat F;
    F.Offset = Chunk.Offset;
    F.ChunkSize = Chunk.Size;
    F.BodyInFile = Chunk.BodyInFile;
    F.Tag = U16(B);
    F.Channels = U16(B + 2);
    F.SampleRate = U32(B + 4);
    F.ByteRate = U32(B + 8);
    F.BlockAlign = U16(B + 12);
    F.BitsPerSample = U16(B + 14);
    if (Count >= 18)
        F.CbSize = U16(B + 16);
    if (F.Tag == 0xFFFE && Count >= 40) {
        TExtensible E;
        E.ValidBits = U16(B + 18);
        E.ChannelMask = U32(B + 20);
        // The 16 sub-format bytes are kept raw and also formatted as 8-4-4-4-12 hex groups, the
        // first three groups read in the file's byte order.
        std::copy(B + 24, B + 40, E.SubFormat.begin());
        const std::uint8_t* G = B + 24;
        const std::uint32_t Data1 = U32(G);
        const std::uint16_t Data2 = U16(G + 4), Data3 = U16(G + 6);
        char Text[40];
        std::snprintf(Text, sizeof Text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Data1, Data2, Data3,
                      G[8], G[9], G[10], G[11], G[12], G[13], G[14], G[15]);
        E.SubFormatText = Text;
        static const std::uint8_t BaseTail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        // A tag is derived only when the first group fits 16 bits, the next two are 0 and 0x0010,
        // and the last eight bytes equal BaseTail.
        if (Data1 <= 0xFFFF && Data2 == 0 && Data3 == 0x0010 && std::memcmp(G + 8, BaseTail, 8) == 0)
            E.SubFormatTag = static_cast<std::uint16_t>(Data1);
        F.Extensible = E;
    }
    return F;
}

// Checks the first "fmt ". Have is the smaller of its stated size and the bytes present, and under
// 16 bytes the remaining checks are skipped because the basic fields would be zero fill.
void TChecker::CheckFormat()
{
    if (!R.Format) {
        Diag(TSeverity::Error, "fmt-missing", 12, "no \"fmt \" chunk");
        return;
    }
    const TFormat& F = *R.Format;
    const std::uint64_t Body = F.Offset + 8;
    const std::uint64_t Have = std::min(F.ChunkSize, F.BodyInFile);
    if (Have < 16) {
        Diag(TSeverity::Error, "fmt-short", F.Offset,
             "\"fmt \" has " + Bytes(Have) + " of body, fewer than the 16 of its basic fields", {{"size", Have}});
        return;
    }
    if (F.Channels == 0)
        Diag(TSeverity::Error, "channels-zero", Body + 2, "the format has zero channels");
    if (F.SampleRate == 0)
        Diag(TSeverity::Error, "rate-zero", Body + 4, "the format has a sample rate of zero");
    if (F.CbSize) {
        // For example, cbSize 22 needs 40 bytes, so a 50-byte "fmt " with cbSize 22 gets a note
        // about 10 extra bytes, while a 30-byte one is an overrun of 10.
        const std::uint64_t Need = 18 + std::uint64_t{*F.CbSize};
        if (Need > F.ChunkSize)
            Diag(TSeverity::Error, "cbsize-overrun", Body + 16,
                 "cbSize " + Num(*F.CbSize) + " asks for " + Bytes(Need) + " of format, but \"fmt \" has " +
                     Num(F.ChunkSize),
                 {{"cb_size", *F.CbSize}, {"fmt_size", F.ChunkSize}, {"missing", Need - F.ChunkSize}});
        // Only bytes the file really holds are worth a note; a cut body is reported as such.
        else if (Need < F.ChunkSize && Need <= Have)
            Diag(TSeverity::Note, "fmt-extra-bytes", Body + Need,
                 Bytes(F.ChunkSize - Need) + " follow the " + Num(*F.CbSize) + "-byte extension that cbSize gives in the " +
                     Num(F.ChunkSize) + "-byte \"fmt \"",
                 {{"extra", F.ChunkSize - Need}, {"cb_size", *F.CbSize}, {"fmt_size", F.ChunkSize}});
    } else if (F.ChunkSize == 17) {
        Diag(TSeverity::Warning, "cbsize-cut", Body + 16, "\"fmt \" ends in the middle of cbSize");
    }

    if (F.Tag == 0xFFFE) {
        if (!F.Extensible || !F.CbSize || *F.CbSize < 22)
            Diag(TSeverity::Error, "extensible-short", F.Offset,
                 "EXTENSIBLE needs cbSize 22 and 40 bytes of format; this one has cbSize " +
                     (F.CbSize ? Num(*F.CbSize) : std::string("(none)")) + " and " + Bytes(F.ChunkSize),
                 {{"fmt_size", F.ChunkSize}, {"cb_size", F.CbSize.value_or(0)}});
        if (F.Extensible) {
            const TExtensible& E = *F.Extensible;
            if (E.ValidBits > F.BitsPerSample)
                Diag(TSeverity::Error, "valid-bits-above-container", Body + 18,
                     "valid bits " + Num(E.ValidBits) + " exceed the " + Num(F.BitsPerSample) + "-bit container",
                     {{"valid_bits", E.ValidBits}, {"bits_per_sample", F.BitsPerSample}});
            // A zero mask is exempt; otherwise each set bit counts as one speaker position, and
            // the count must equal the channels.
            const int MaskChannels = std::popcount(E.ChannelMask);
            if (E.ChannelMask != 0 && MaskChannels != F.Channels)
                Diag(TSeverity::Warning, "channel-mask", Body + 20,
                     "the channel mask names " + Num(MaskChannels) + " speaker positions for " + Num(F.Channels) +
                         " channels",
                     {{"channel_mask", E.ChannelMask}, {"mask_channels", static_cast<std::uint64_t>(MaskChannels)},
                      {"channels", F.Channels}});
            if (!E.SubFormatTag)
                Diag(TSeverity::Note, "sub-format-unknown", Body + 24, "sub-format " + E.SubFormatText + " is not a known one");
        }
    }

    const std::uint16_t Tag = EffectiveTag(F);
    const std::uint16_t Bits = F.BitsPerSample;
    if (Tag == 1 && Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32)
        Diag(TSeverity::Warning, "pcm-bits", Body + 14, "PCM with " + Num(Bits) + " bits per sample, not 8, 16, 24 or 32",
             {{"bits_per_sample", Bits}});
    if (Tag == 3 && Bits != 32 && Bits != 64)
        Diag(TSeverity::Warning, "float-bits", Body + 14, "IEEE float with " + Num(Bits) + " bits per sample, not 32 or 64",
             {{"bits_per_sample", Bits}});
    if ((Tag == 6 || Tag == 7) && Bits != 8)
        Diag(TSeverity::Warning, "companded-bits", Body + 14, std::string(FormatTagName(Tag)) + " with " + Num(Bits) +
                                                                 " bits per sample, not 8",
             {{"bits_per_sample", Bits}});
    if (IsLinear(Tag)) {
        // Channels times whole bytes per sample, with bits rounded up: 2 channels of 24 bits give
        // 6, and 2 channels of 12 bits give 4.
        const std::uint64_t Expected = std::uint64_t{F.Channels} * ((Bits + 7u) / 8u);
        if (F.BlockAlign != Expected)
            Diag(TSeverity::Error, "block-align", Body + 12,
                 "block align " + Num(F.BlockAlign) + " is not channels x bytes per sample = " + Num(Expected),
                 {{"block_align", F.BlockAlign}, {"expected", Expected}});
        // Computed in 64 bits so that a 32-bit rate times a 16-bit align cannot overflow.
        const std::uint64_t Rate = std::uint64_t{F.SampleRate} * F.BlockAlign;
        if (F.ByteRate != Rate)
            Diag(TSeverity::Warning, "byte-rate", Body + 8,
                 "byte rate " + Num(F.ByteRate) + " is not sample rate x block align = " + Num(Rate),
                 {{"byte_rate", F.ByteRate}, {"expected", Rate}});
    } else if (F.BlockAlign == 0) {
        Diag(TSeverity::Error, "block-align", Body + 12, "block align is zero", {{"block_align", 0}, {"expected", 1}});
    }
}

// Needs a "fmt " with at least 16 bytes and a nonzero block align; without them it returns before
// dividing. Frames come from the bytes present, not the stated size, so a cut recording counts
// only the frames it holds.
void TChecker::CheckData()
{
    if (!R.Data) {
        Diag(TSeverity::Error, "data-missing", 12, "no \"data\" chunk");
        return;
    }
    TData& D = *R.Data;
    if (!R.Format || std::min(R.Format->ChunkSize, R.Format->BodyInFile) < 16 || R.Format->BlockAlign == 0)
        return;
    const TFormat& F = *R.Format;
    if (D.Size % F.BlockAlign != 0)
        Diag(TSeverity::Warning, "data-partial-frame", D.Offset + 4,
             "data size " + Num(D.Size) + " is not a whole number of " + Num(F.BlockAlign) + "-byte frames: " +
                 Bytes(D.Size % F.BlockAlign) + " left over",
             {{"size", D.Size}, {"block_align", F.BlockAlign}, {"remainder", D.Size % F.BlockAlign}});
    if (IsLinear(EffectiveTag(F))) {
        // For example, 176400 bytes present with align 4 and rate 44100 give 44100 frames and 1.0
        // seconds.
        D.Frames = D.Available / F.BlockAlign;
        if (F.SampleRate != 0)
            D.Seconds = static_cast<double>(*D.Frames) / F.SampleRate;
    } else if (F.ByteRate != 0) {
        // Non-linear formats get a duration from the byte rate alone, and no frame count.
        D.Seconds = static_cast<double>(D.Available) / F.ByteRate;
    }
}

// The order matters: ReadDs64 must come before the walk because ResolveSize uses its table, and
// the format and data checks use what the walk recorded.
TCheckResult TChecker::Run()
{
    R.Length = L;
    if (!ReadHead())
        return std::move(R);
    if (R.Kind == TKind::Rf64 || R.Kind == TKind::Bw64)
        ReadDs64();
    // The offset at which RIFF size diagnostics point: the "ds64" RIFF size at 20 when present,
    // otherwise the 32-bit field at 4.
    const std::uint64_t SizeAt = R.Ds64 ? 20 : 4;
    // The RIFF size counts everything after its 8-byte header, so the end is the size plus 8,
    // saturating instead of wrapping.
    const std::uint64_t RiffEnd =
        R.RiffSize > std::numeric_limits<std::uint64_t>::max() - 8 ? std::numeric_limits<std::uint64_t>::max()
                                                                  : R.RiffSize + 8;
    if (RiffEnd > L)
        Diag(TSeverity::Error, "riff-size-over", SizeAt,
             "RIFF size " + Num(R.RiffSize) + " makes the file " + Num(RiffEnd) + " bytes long, but it has " + Num(L) +
                 ": " + Bytes(RiffEnd - L) + " missing",
             {{"riff_size", R.RiffSize}, {"length", L}, {"missing", RiffEnd - L}});
    else if (RiffEnd < L)
        Diag(TSeverity::Error, "riff-size-under", SizeAt,
             "RIFF size " + Num(R.RiffSize) + " makes the file " + Num(RiffEnd) + " bytes long, but it has " + Num(L) +
                 ": " + Bytes(L - RiffEnd) + " beyond the RIFF size",
             {{"riff_size", R.RiffSize}, {"length", L}, {"extra", L - RiffEnd}});
    if (R.RiffSize % 2 == 1)
        Diag(TSeverity::Warning, "riff-size-odd", SizeAt,
             "RIFF size " + Num(R.RiffSize) + " is odd; padded chunks always give an even size",
             {{"riff_size", R.RiffSize}});

    // The walk starts at 12, so in RF64 and BW64 files "ds64" is also walked as an ordinary chunk.
    const std::uint64_t End = Walk(12, L, std::min(RiffEnd, L), 0, false, "the file", R.Chunks);
    if (End < L) {
        R.Account.Trailing = L - End;
        Diag(TSeverity::Warning, "trailing-bytes", End,
             Bytes(L - End) + " after the last chunk, from " + Num(End) + " to the end of the file",
             {{"bytes", L - End}});
    }
    CheckFormat();
    CheckData();
    // In file order; the walk's own order breaks ties.
    std::stable_sort(R.Diagnostics.begin(), R.Diagnostics.end(),
                     [](const TDiagnostic& A, const TDiagnostic& B) { return A.Offset < B.Offset; });
    return std::move(R);
}

}  // namespace

// Counts suppressed errors as well, since both Diag and Wanted count them.
bool TCheckResult::HasError() const
{
    return Errors > 0;
}

// Each call runs a fresh checker, so calls share no state.
TCheckResult Check(const TByteSource& Source)
{
    return TChecker(Source).Run();
}

// The span needs to stay valid only for the duration of the call.
TCheckResult CheckBytes(std::span<const std::uint8_t> Bytes)
{
    return Check(TMemorySource(Bytes));
}

// The size is taken once by fstat, and later reads past it yield zeros. The descriptor is only
// read here, and a failing fstat throws EReadError.
TCheckResult CheckFd(int Fd)
{
    struct stat Info {};
    if (fstat(Fd, &Info) != 0)
        throw EReadError(SystemErrorText(errno));
    return Check(TFdSource(Fd, static_cast<std::uint64_t>(Info.st_size)));
}

TCheckResult CheckFile(const std::string& FileName)
{
    // No exclusive hold: a file another program has open can be checked and is never
    // held up. The stream still refuses anything that is not a regular file.
    const TFileStream File(FileName, TFileStream::TMode::OpenReadShared);
    // File stays open until CheckFd has returned.
    return CheckFd(File.Handle());
}

// Returns an empty view for any tag not listed.
std::string_view FormatTagName(std::uint16_t Tag)
{
    switch (Tag) {
    case 0x0001: return "PCM";
    case 0x0002: return "ADPCM";
    case 0x0003: return "IEEE float";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG";
    case 0x0055: return "MPEG Layer 3";
    case 0xFFFE: return "EXTENSIBLE";
    default: return {};
    }
}

// Returns an empty view for Unknown.
std::string_view KindName(TKind Kind)
{
    switch (Kind) {
    case TKind::Riff: return "RIFF";
    case TKind::Rifx: return "RIFX";
    case TKind::Rf64: return "RF64";
    case TKind::Bw64: return "BW64";
    default: return {};
    }
}

// Every severity other than Error and Warning is named "note".
std::string_view SeverityName(TSeverity Severity)
{
    switch (Severity) {
    case TSeverity::Error: return "error";
    case TSeverity::Warning: return "warning";
    default: return "note";
    }
}

// Returns an empty view for any other value.
std::string_view PadName(TPad Pad)
{
    switch (Pad) {
    case TPad::Zero: return "zero";
    case TPad::NonZero: return "nonzero";
    case TPad::Missing: return "missing";
    default: return {};
    }
}

}  // namespace wavpeek::check
