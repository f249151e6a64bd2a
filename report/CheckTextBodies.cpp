// The decoded bodies of chunks in the plain output of the check command.
#include "CheckBodies.h"

#include "Hex.h"
#include "Names.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace wavpeek::report {

namespace {

using namespace wavpeek::check;

// A cut text gets the limit it was cut at after its closing quote, so a truncated value can be
// told from a short one.
std::string Quote(const TText& Text)
{
    std::string Quoted(1, '"');
    Quoted += EscapeForTerminal(Text.Bytes);
    Quoted += '"';
    if (Text.Cut)
        Quoted += " (cut at " + std::to_string(TextLimit) + ")";
    return Quoted;
}

// Pattern must hold exactly one conversion that takes a double, such as "%.2f".
std::string Format(const char* Pattern, double Value)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, Pattern, Value);
    return Text;
}

std::string Hundredths(std::int16_t Value)
{
    // Values are stored in hundredths: -2300 prints as -23.00; the LoudnessUnset value prints as
    // "unset" instead.
    return Value == LoudnessUnset ? "unset" : Format("%.2f", Value / 100.0);
}

// Seconds since the Unix epoch, broken down in UTC: 0 prints as 1970-01-01 00:00:00 UTC.
std::string Utc(std::uint32_t Seconds)
{
    const std::time_t Time = Seconds;
    std::tm Parts{};
    gmtime_r(&Time, &Parts);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S UTC", &Parts);
    return Text;
}

// Types 0 to 2 get a name; any other gets nothing, so only its number shows after "type".
std::string LoopType(std::uint32_t Type)
{
    switch (Type) {
    case 0: return " (forward)";
    case 1: return " (alternating)";
    case 2: return " (backward)";
    default: return "";
    }
}

// One visitor writes every kind; each line starts at the indent under the chunk's line,
// which the first of them ends.
struct TWriter {
    const TChunk& Chunk;
    std::ostream& Out;
    // Two spaces deeper than the chunk's line, as WriteChunkBody sets it.
    std::string Indent;
    bool Open = true;  // Out is still on the chunk's line

    // Ends the chunk's line once; later calls write nothing, since each body line ends with its
    // own line break.
    void EndLine()
    {
        if (Open)
            Out << "\n";
        Open = false;
    }

    // Every body line starts here, so the first one finishes the chunk's line before writing the
    // indent.
    std::ostream& Line()
    {
        EndLine();
        return Out << Indent;
    }

    // A chunk with no decoded body adds nothing; WriteChunkBody's EndLine then ends its line.
    void operator()(std::monostate) {}

    // A text body stays on the chunk's line, so Open remains true until EndLine.
    void operator()(const TInfoText& I) { Out << ", text " << Quote(I.Text); }

    void operator()(const TBext& B)
    {
        Line() << "description: " << Quote(B.Description) << "\n";
        Line() << "originator: " << Quote(B.Originator) << ", reference " << Quote(B.OriginatorReference) << "\n";
        Line() << "origination: " << Quote(B.OriginationDate) << " " << Quote(B.OriginationTime) << "\n";
        Line() << "time reference: " << B.TimeReference << " samples";
        // Without a rate the time reference cannot be turned into a clock time, so only the sample
        // count is given.
        if (B.Rate)
            Out << ", " << B.Clock << " at " << *B.Rate << " Hz";
        else
            Out << " (no sample rate to time them by)";
        Out << "\n";
        Line() << "version: " << B.Version << "\n";
        // UMID and loudness appear only when the chunk holds them.
        if (B.Umid)
            Line() << "UMID: " << HexBytes(*B.Umid) << "\n";
        if (B.Loudness) {
            const TBext::TLoudness& L = *B.Loudness;
            Line() << "loudness: " << Hundredths(L.Value) << " LUFS, range " << Hundredths(L.Range)
                   << " LU, max true peak " << Hundredths(L.MaxTruePeak) << " dBTP, max momentary "
                   << Hundredths(L.MaxMomentary) << " LUFS, max short-term " << Hundredths(L.MaxShortTerm) << " LUFS\n";
        }
        Line() << "coding history: " << Quote(B.CodingHistory) << "\n";
    }

    void operator()(const TCart& C)
    {
        Line() << "version: " << Quote(C.Version) << ", title " << Quote(C.Title) << ", artist " << Quote(C.Artist)
               << ", cut id " << Quote(C.CutId) << "\n";
        Line() << "start: " << Quote(C.StartDate) << " " << Quote(C.StartTime) << ", end: " << Quote(C.EndDate) << " "
               << Quote(C.EndTime) << "\n";
    }

    void operator()(const TXml& X)
    {
        Line() << "text: " << X.TextLength << " bytes, root element ";
        if (X.Root.Bytes.empty())
            Out << "(none)";
        else
            Out << Quote(X.Root);
        // WellFormed is empty when the parse stopped after Checked bytes; then only the absence of
        // a fault up to there is reported.
        if (!X.WellFormed)
            Out << ", no fault in the first " << X.Checked << " bytes (the parse stops there)";
        else if (*X.WellFormed)
            Out << ", well-formed";
        else
            Out << ", not well-formed: " << EscapeForTerminal(X.Error);
        Out << "\n";
        Line() << "preview: " << Quote(X.Preview) << "\n";
    }

    void operator()(const TCue& C)
    {
        // The stated count may exceed the points kept; Cut adds a line saying how many were shown.
        Line() << "cue points: " << C.Count << " stated\n";
        for (const TCuePoint& P : C.Points) {
            Line() << "cue point " << P.Id << ": sample " << P.Position;
            if (P.Seconds)
                Out << " (" << Format("%.6f", *P.Seconds) << " s)";
            if (P.Length)
                Out << ", length " << *P.Length;
            if (P.Label)
                Out << ", label " << Quote(*P.Label);
            if (P.Note)
                Out << ", note " << Quote(*P.Note);
            Out << "\n";
        }
        if (C.Cut)
            Line() << "... cue points after the first " << C.Points.size() << " are not shown\n";
    }

    void operator()(const TLabel& L)
    {
        Line() << "cue point " << L.CueId;
        // Length and purpose appear only when the entry carries a length.
        if (L.Length)
            Out << ", length " << *L.Length << ", purpose \""
                << EscapeForTerminal(std::string(L.Purpose.begin(), L.Purpose.end())) << "\"";
        Out << ": " << Quote(L.Text) << "\n";
    }

    void operator()(const TSampler& S)
    {
        Line() << "manufacturer " << S.Manufacturer << ", product " << S.Product << ", sample period " << S.SamplePeriod
               << " ns, unity note " << S.UnityNote << ", pitch fraction " << S.PitchFraction << ", SMPTE format "
               << S.SmpteFormat << ", SMPTE offset " << S.SmpteOffset << "\n";
        Line() << "loops: " << S.LoopCount << " stated, sampler data " << S.SamplerDataSize << " bytes\n";
        // Loops are numbered from 1 in file order; a play count of 0 is marked endless.
        for (std::size_t I = 0; I < S.Loops.size(); ++I) {
            const TLoop& L = S.Loops[I];
            Line() << "loop " << I + 1 << ": cue point " << L.CueId << ", type " << L.Type << LoopType(L.Type)
                   << ", start " << L.Start << ", end " << L.End << ", fraction " << L.Fraction << ", play count "
                   << L.PlayCount << (L.PlayCount == 0 ? " (endless)" : "") << "\n";
        }
        if (S.Cut)
            Line() << "... loops after the first " << S.Loops.size() << " are not shown\n";
    }

    void operator()(const TInstrument& I)
    {
        // Unary + promotes each field to an integer type, so a one-byte value prints as a number
        // rather than a character.
        Line() << "unity note " << +I.UnityNote << ", fine tune " << +I.FineTune << " cents, gain " << +I.Gain
               << " dB, notes " << +I.LowNote << ".." << +I.HighNote << ", velocities " << +I.LowVelocity << ".."
               << +I.HighVelocity << "\n";
    }

    void operator()(const TAcid& A)
    {
        Line() << "flags " << Hex(A.Flags, 8);
        static const char* const Names[] = {"one-shot", "root note set", "stretch", "disk-based"};
        // Only bits 0 to 3 get names, in that order; other bits show only in the hex flags, so
        // flags with bits 0 and 2 set add "one-shot, stretch".
        for (int Bit = 0; Bit < 4; ++Bit)
            if (A.Flags & (1u << Bit))
                Out << ", " << Names[Bit];
        Out << "\n";
        Line() << "root note " << A.RootNote << ", beats " << A.Beats << ", meter " << A.MeterNumerator << "/"
               << A.MeterDenominator << ", tempo " << Format("%.3f", A.Tempo) << "\n";
    }

    void operator()(const TPeak& P)
    {
        // The time stamp is printed raw and as a UTC date.
        Line() << "version " << P.Version << ", time stamp " << P.TimeStamp << " (" << Utc(P.TimeStamp) << ")\n";
        for (std::size_t I = 0; I < P.Channels.size(); ++I)
            Line() << "channel " << I + 1 << ": peak " << Format("%.6f", P.Channels[I].Value) << " at frame "
                   << P.Channels[I].Position << "\n";
        if (P.Cut)
            Line() << "... channels after the first " << P.Channels.size() << " are not shown\n";
    }

    void operator()(const TId3& T)
    {
        // When frames were read only from the tag's first Id3ReadLimit bytes, the head line says
        // so.
        Line() << "ID3v2." << +T.Major << "." << +T.Revision << ", tag size " << T.Size
               << (T.FramesCut ? ", frames read from the first " + std::to_string(Id3ReadLimit) + " bytes" : "")
               << "\n";
        // Absent frames are skipped; the present ones print in this fixed order.
        const std::pair<const char*, const std::optional<TText>*> Frames[] = {
            {"title", &T.Title}, {"artist", &T.Artist}, {"album", &T.Album}, {"comment", &T.Comment}};
        for (const auto& [Name, Text] : Frames)
            if (*Text)
                Line() << Name << ": " << Quote(**Text) << "\n";
    }

    void operator()(const TMd5& M)
    {
        Line() << "digest: " << HexBytes(M.Stated)
               << (M.Order == TMd5Order::Printed ? " (its bytes in the order it is printed)" : "") << "\n";
        // The comparison runs only when a digest was computed; the stated one is shown either way.
        if (M.Computed)
            Line() << "computed: " << HexBytes(*M.Computed) << (M.Stated == *M.Computed ? ", matches" : ", differs")
                   << "\n";
    }

    void operator()(const TPadding& P)
    {
        // Checked may be less than the chunk's size; the note gives both, so a partial look shows.
        Line() << (P.NonZeroAt ? "not all zero: the first non-zero byte is at " + std::to_string(*P.NonZeroAt)
                               : std::string("all zero"))
               << " (" << P.Checked << " of " << Chunk.Size << " bytes looked at)\n";
    }
};

}  // namespace

void WriteChunkBody(const TChunk& Chunk, int Depth, std::ostream& Out)
{
    // The body's indent is two spaces past the chunk's: 4 at depth 0, 8 at depth 1.
    TWriter Writer{Chunk, Out, std::string(2 + 4 * Depth + 2, ' ')};
    std::visit(Writer, Chunk.Fields);
    // Ends the chunk's line when the body wrote nothing or wrote only on that line.
    Writer.EndLine();
}

}  // namespace wavpeek::report
