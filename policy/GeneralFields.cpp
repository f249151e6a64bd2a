// The General track: the file, its container, and the text of "bext" and LIST "INFO".
#include "Facts.h"
#include "Fields.h"

#include <sys/stat.h>

#include <cmath>
#include <ctime>

namespace wavpeek::policy::detail {

using namespace wavpeek::check;

namespace {

// Only these three container kinds count as parsed; for any other kind the Format field is absent.
bool Parsed(const TCheckResult& Result)
{
    return Result.Kind == TKind::Riff || Result.Kind == TKind::Rf64 || Result.Kind == TKind::Bw64;
}

// Always "1" when a format chunk was read, pointing at that chunk; absent otherwise.
TLookup AudioCount(const TSubject& S, const TFieldRef&)
{
    const TFormat* Format = FormatOf(S.Result);
    return Format ? Found("1", Format->Offset) : Absent();
}

// Takes the text after the last dot of the name as given, but only if that dot lies in the last
// path component and is not the final character. For example, "take.wav" gives "wav", while
// "dir.v2/take" and "take." are absent.
TLookup FileExtension(const TSubject& S, const TFieldRef&)
{
    const std::string& Name = S.FileName;
    const std::size_t Slash = Name.rfind('/');
    const std::size_t Dot = Name.rfind('.');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash) || Dot + 1 == Name.size())
        return Absent();
    return Found(Name.substr(Dot + 1));
}

// Offset 8 is where a RIFF-style header holds its form type, after the four-byte id and the
// four-byte size.
TLookup Format(const TSubject& S, const TFieldRef&)
{
    return Parsed(S.Result) ? Found("Wave", 8) : Absent();
}

// BW64 gives Unknown rather than Absent: the file has a profile, but this field does not derive
// it.
TLookup FormatProfile(const TSubject& S, const TFieldRef&)
{
    switch (S.Result.Kind) {
    case TKind::Rf64: return Found("RF64", 0);
    case TKind::Bw64: return Unknown();
    default: return Absent();
    }
}

// A tag of 0xFFFE is named by its tag and points 8 bytes into the format entry. Any other tag is
// told apart by chunk size alone, so a 16-byte chunk is "PcmWaveformat" and every other size is
// "WaveFormatEx".
TLookup FormatSettings(const TSubject& S, const TFieldRef&)
{
    const TFormat* F = FormatOf(S.Result);
    if (!F)
        return Absent();
    if (F->Tag == 0xFFFE)
        return Found("WaveFormatExtensible", F->Offset + 8);
    return Found(F->ChunkSize == 16 ? "PcmWaveformat" : "WaveFormatEx", F->Offset + 4);
}

// The whole length the check saw, with no offset, since it comes from no bytes of the file.
TLookup FileSize(const TSubject& S, const TFieldRef&)
{
    return Found(std::to_string(S.Result.Length));
}

}  // namespace

TLookup DurationField(const TSubject& S, const TFieldRef&)
{
    // Absent when no duration can be derived; the offset is the data chunk's size field, which the
    // duration rests on.
    const std::optional<std::uint64_t> Ms = DurationMs(S.Result);
    return Ms ? Found(Seconds3(*Ms), DataSizeOffset(S.Result)) : Absent();
}

// "CBR" for the formats whose bit rate is fixed; the reader gives GSM none.
TLookup BitRateMode(const TSubject& S, const TFieldRef&)
{
    // No format chunk makes the field absent, but a format whose tag cannot be read makes it
    // unknown. The tags listed below are the ones this table treats as fixed-rate.
    const TFormat* F = FormatOf(S.Result);
    if (!F)
        return Absent();
    const std::optional<std::uint16_t> Tag = TagOf(*F);
    if (!Tag)
        return Unknown();
    switch (*Tag) {
    case 0x0001:
    case 0x0002:
    case 0x0003:
    case 0x0006:
    case 0x0007:
    case 0x0011: return Found("CBR", F->Offset + 8);
    case 0x0031: return Absent();
    default: return Unknown();
    }
}

namespace {

// Bits per second over the whole file, rounded to the nearest integer. For example, 1,000,000
// bytes lasting 2000 ms gives 1,000,000 × 8000 / 2000 = 4,000,000. A zero duration is absent, so
// the division never runs on zero.
TLookup OverallBitRate(const TSubject& S, const TFieldRef&)
{
    const std::optional<std::uint64_t> Ms = DurationMs(S.Result);
    if (!Ms || *Ms == 0)
        return Absent();
    return Found(
        std::to_string(std::llround(static_cast<double>(S.Result.Length) * 8000.0 / static_cast<double>(*Ms))));
}

// The file's bytes outside the audio stream: a 1,000,044-byte file with a 1,000,000-byte stream
// gives 44. With no stream size, the whole length counts.
TLookup GeneralStreamSize(const TSubject& S, const TFieldRef&)
{
    return Found(std::to_string(S.Result.Length - StreamSize(S.Result).value_or(0)));
}

// The LIST "INFO" entries of the ids in Ref's field, in file order, joined as the
// reader joins them.
TLookup Info(const TSubject& S, const TFieldRef& Ref)
{
    // Every LIST "INFO" chunk is scanned, not only the first. Ref.Arg may hold several ids, as
    // "IENG ITCH" does, and an id counts if it appears anywhere in that text. Entries with empty
    // text are skipped, so they neither add a separator nor set the offset. The offset is that of
    // the first kept entry's body, 8 bytes past its header.
    std::string Text;
    std::optional<std::uint64_t> Offset;
    for (const TChunk& List : S.Result.Chunks) {
        if (!List.IsList || List.ListType != FourCC("INFO"))
            continue;
        for (const TChunk& Entry : List.Children) {
            const auto* Value = std::get_if<TInfoText>(&Entry.Fields);
            const std::string_view Id(reinterpret_cast<const char*>(Entry.Id.data()), 4);
            if (Value == nullptr || Ref.Arg.find(Id) == std::string::npos || Value->Text.Bytes.empty())
                continue;
            if (Offset)
                Text += " / ";
            else
                Offset = Entry.Offset + 8;
            Text += Utf8Of(Value->Text);
        }
    }
    return Offset ? Found(std::move(Text), Offset) : Absent();
}

// Member picks the bext text field and At is its byte position within the bext body; BextOf
// reports where that body starts.
template <TText TBext::*Member, std::uint64_t At>
TLookup BextText(const TSubject& S, const TFieldRef&)
{
    std::uint64_t Body = 0;
    const TBext* Bext = BextOf(S.Result, &Body);
    if (!Bext || (Bext->*Member).Bytes.empty())
        return Absent();
    return Found(Utf8Of(Bext->*Member), Body + At);
}

// Present whenever a bext chunk is, even if both parts are empty; the date and time are joined by
// one space and point at the date's position in the body.
TLookup EncodedDate(const TSubject& S, const TFieldRef&)
{
    std::uint64_t Body = 0;
    const TBext* Bext = BextOf(S.Result, &Body);
    if (!Bext)
        return Absent();
    return Found(Utf8Of(Bext->OriginationDate) + " " + Utf8Of(Bext->OriginationTime), Body + 320);
}

// The coding history's lines joined by " / ", as the reader shows them.
TLookup CodingHistory(const TSubject& S, const TFieldRef&)
{
    // One trailing CRLF is dropped, then each inner CRLF becomes " / ", so "A\r\nB\r\n" reads "A /
    // B". A lone LF or CR is kept as it is.
    std::uint64_t Body = 0;
    const TBext* Bext = BextOf(S.Result, &Body);
    if (!Bext || Bext->CodingHistory.Bytes.empty())
        return Absent();
    std::string History = Utf8Of(Bext->CodingHistory), Text;
    if (History.ends_with("\r\n"))
        History.resize(History.size() - 2);
    for (std::size_t At = 0; At < History.size(); ++At) {
        if (History.compare(At, 2, "\r\n") == 0) {
            Text += " / ";
            ++At;
        } else {
            Text += History[At];
        }
    }
    return Found(std::move(Text), Body + 602);
}

// Body - 8 steps back over the chunk's id and size to point at the chunk's header.
TLookup BextPresent(const TSubject& S, const TFieldRef&)
{
    std::uint64_t Body = 0;
    return BextOf(S.Result, &Body) ? Found("Yes", Body - 8) : Absent();
}

TLookup BextVersion(const TSubject& S, const TFieldRef&)
{
    std::uint64_t Body = 0;
    const TBext* Bext = BextOf(S.Result, &Body);
    return Bext ? Found(std::to_string(Bext->Version), Body + 346) : Absent();
}

// The modification time, in UTC or in local time.
template <bool Utc>
TLookup Modified(const TSubject& S, const TFieldRef&)
{
    // The time comes from the file system by the name as given, not from the check result. It has
    // no offset, and any stat or conversion failure makes the field absent.
    struct stat Status {};
    if (::stat(S.FileName.c_str(), &Status) != 0)
        return Absent();
    std::tm Time{};
    if ((Utc ? gmtime_r(&Status.st_mtime, &Time) : localtime_r(&Status.st_mtime, &Time)) == nullptr)
        return Absent();
    // 40 bytes hold "YYYY-mm-dd HH:MM:SS UTC" (23 characters) for four-digit years.
    char Text[40];
    std::strftime(Text, sizeof Text, Utc ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%d %H:%M:%S", &Time);
    return Found(Text);
}

// Each entry pairs a field name with its getter and the argument the getter gets as Ref.Arg; Info
// entries name their INFO ids here. NamedInfoId scans this table, so an Info entry added here is
// also named there.
constexpr TFieldInfo General[] = {
    {TTrack::General, "AudioCount", AudioCount, {}, true},
    {TTrack::General, "FileExtension", FileExtension, {}, true},
    {TTrack::General, "Format", Format, {}, true},
    {TTrack::General, "Format_Profile", FormatProfile, {}, true},
    {TTrack::General, "Format_Settings", FormatSettings, {}, true},
    {TTrack::General, "FileSize", FileSize, {}, false},
    {TTrack::General, "Duration", DurationField, {}, false},
    {TTrack::General, "OverallBitRate_Mode", BitRateMode, {}, true},
    {TTrack::General, "OverallBitRate", OverallBitRate, {}, false},
    {TTrack::General, "StreamSize", GeneralStreamSize, {}, false},
    {TTrack::General, "Title", Info, "INAM", true},
    {TTrack::General, "Part_Position", Info, "IPRT", true},
    {TTrack::General, "Track", Info, "INAM", true},
    {TTrack::General, "Director", Info, "IART", true},
    {TTrack::General, "WrittenBy", Info, "IWRI", true},
    {TTrack::General, "CommissionedBy", Info, "ICMS", true},
    {TTrack::General, "OriginalSourceForm_DistributedBy", Info, "ISRC", true},
    {TTrack::General, "Producer", BextText<&TBext::Originator, 256>, {}, true},
    {TTrack::General, "EncodedBy", Info, "IENG ITCH", true},
    {TTrack::General, "Genre", Info, "IGNR", true},
    {TTrack::General, "Subject", Info, "ISBJ", true},
    {TTrack::General, "Description", BextText<&TBext::Description, 0>, {}, true},
    {TTrack::General, "Keywords", Info, "IKEY", true},
    {TTrack::General, "Recorded_Date", Info, "ICRD", true},
    {TTrack::General, "Encoded_Date", EncodedDate, {}, true},
    {TTrack::General, "File_Modified_Date", Modified<true>, {}, false},
    {TTrack::General, "File_Modified_Date_Local", Modified<false>, {}, false},
    {TTrack::General, "Archival_Location", Info, "IARL", true},
    {TTrack::General, "Encoded_Application", Info, "ISFT", true},
    {TTrack::General, "Encoded_Library_Settings", CodingHistory, {}, true},
    {TTrack::General, "Cropped", Info, "ICRP", true},
    {TTrack::General, "Dimensions", Info, "IDIM", true},
    {TTrack::General, "DotsPerInch", Info, "IDPI", true},
    {TTrack::General, "Lightness", Info, "ILGT", true},
    {TTrack::General, "OriginalSourceMedium", Info, "IMED", true},
    {TTrack::General, "OriginalSourceForm", Info, "ISRF", true},
    {TTrack::General, "OriginalSourceForm_NumColors", Info, "IPLT", true},
    {TTrack::General, "OriginalSourceForm_Name", Info, "IPRD", true},
    {TTrack::General, "OriginalSourceForm_Sharpness", Info, "ISHP", true},
    {TTrack::General, "Copyright", Info, "ICOP", true},
    {TTrack::General, "Comment", Info, "ICMT", true},
    {TTrack::General, "extra/bext_Present", BextPresent, {}, true},
    {TTrack::General, "extra/bext_Version", BextVersion, {}, true},
    {TTrack::General, "extra/Producer_Reference", BextText<&TBext::OriginatorReference, 288>, {}, true},
};

}  // namespace

// The span views a namespace-scope array, so it stays valid for the whole program.
std::span<const TFieldInfo> GeneralFieldTable()
{
    return General;
}

// True for any id some Info entry of the table names (by substring, so both ids of "IENG ITCH"
// count), and for "ILNG".
bool NamedInfoId(std::string_view Id)
{
    for (const TFieldInfo& Field : General)
        if (Field.Get == Info && Field.Arg.find(Id) != std::string_view::npos)
            return true;
    return Id == "ILNG";  // a name the reader keeps out of its output
}

// Exposes Info beyond this file, with the INFO ids chosen by the caller's Ref.Arg.
TLookup InfoExtra(const TSubject& Subject, const TFieldRef& Ref)
{
    return Info(Subject, Ref);
}

}  // namespace wavpeek::policy::detail
