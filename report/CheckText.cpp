// A check's result in the plain output of the check command, section by section.
#include "CheckBodies.h"
#include "CheckRender.h"

#include "Hex.h"
#include "Names.h"

#include <cstdio>
#include <string>

namespace wavpeek::report {

namespace {

using namespace wavpeek::check;

// The id's bytes go through EscapeForTerminal and are wrapped in double quotes, so a code with
// spaces or unusual bytes still shows where it starts and ends.
std::string QuotedId(const TId& Id)
{
    std::string Text(1, '"');
    Text += EscapeForTerminal(std::string(Id.begin(), Id.end()));
    Text += '"';
    return Text;
}

// Always six decimals in fixed notation: 1.5 prints as 1.500000.
std::string Seconds(double Value)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.6f", Value);
    return Text;
}

// The tag as four hex digits followed by its name, or by "unknown" when FormatTagName returns an
// empty name.
std::string TagText(std::uint16_t Tag)
{
    const std::string_view Name = FormatTagName(Tag);
    return Hex(Tag, 4) + " (" + (Name.empty() ? std::string("unknown") : std::string(Name)) + ")";
}

// What decided where the samples end, when not their stated size.
std::string_view DataEndText(TDataEnd End)
{
    return End == TDataEnd::Chain ? "the samples end where a chain of chunks runs on to the end of the file"
                                  : "whole frames run on to the end of the file after sizes from the last update";
}

// WriteData asks only when the basis is not None; any value without a case gets an empty text.
std::string_view BasisText(TDurationBasis Basis)
{
    switch (Basis) {
    case TDurationBasis::Frames: return "from data bytes / block align";
    case TDurationBasis::Blocks: return "from whole blocks x samples per block";
    case TDurationBasis::Fact: return "from the \"fact\" sample length";
    case TDurationBasis::ByteRate: return "from data bytes / byte rate";
    default: return {};
    }
}

void WriteHead(const TCheckResult& R, std::ostream& Out)
{
    Out << "kind: ";
    // Every kind other than the three named ones is printed by its KindName as a form with 64-bit
    // sizes.
    switch (R.Kind) {
    case TKind::Unknown: Out << "not a RIFF file"; break;
    case TKind::Riff: Out << "RIFF (little-endian)"; break;
    case TKind::Rifx: Out << "RIFX (big-endian)"; break;
    default: Out << KindName(R.Kind) << " (64-bit sizes)"; break;
    }
    // The form type and RIFF size come from the first 12 bytes (id, size, form type), so a shorter
    // file shows only its kind and length.
    if (R.Kind != TKind::Unknown && R.Length >= 12) {
        Out << ", form type " << QuotedId(R.FormType) << ", RIFF size " << R.RiffSize;
        // The stated field is shown only when the size used differs from it.
        if (R.RiffSize != R.RiffSizeField)
            Out << " (field " << R.RiffSizeField << ")";
    }
    Out << ", length " << R.Length << "\n";
    if (R.Ds64)
        Out << "ds64: RIFF size " << R.Ds64->RiffSize << ", data size " << R.Ds64->DataSize << ", sample count "
            << R.Ds64->SampleCount << ", table length " << R.Ds64->TableLength << "\n";
}

void WriteChunk(const TChunk& Chunk, int Depth, std::ostream& Out)
{
    // Each depth indents four more spaces: top-level chunks start at column 2, their children at
    // 6.
    Out << std::string(2 + 4 * Depth, ' ') << "offset " << Chunk.Offset << ": " << QuotedId(Chunk.Id) << " size "
        << Chunk.Size;
    if (Chunk.Size != Chunk.SizeField)
        Out << " (field " << Chunk.SizeField << ")";
    // Shown only when fewer body bytes were walked than the size states.
    if (Chunk.BodyInFile < Chunk.Size)
        Out << ", " << Chunk.BodyInFile << " walked as body";
    if (Chunk.Pad != TPad::None) {
        Out << ", pad " << PadName(Chunk.Pad);
        if (Chunk.Pad == TPad::NonZero)
            Out << " " << Hex(Chunk.PadValue, 2);
    }
    if (Chunk.IsList)
        Out << ", list type " << QuotedId(Chunk.ListType);
    // Before the body, which may end the line with a note of its own: placeholders and
    // overruns of the RIFF size are the top level's, where no body notes on the line.
    if (Chunk.Placeholder && Chunk.End != TDataEnd::Chain)
        Out << ", placeholder size: runs to the end of the file";
    else if (Chunk.Placeholder)
        Out << ", placeholder size: ends where the chunks after it begin";
    else if (Chunk.End == TDataEnd::Chain || Chunk.End == TDataEnd::Frames)
        Out << ", wrong size: " << DataEndText(Chunk.End);
    if (Chunk.PastRiffEnd != 0)
        Out << ", " << Chunk.PastRiffEnd << " bytes beyond the RIFF size";
    // The decoded body comes before the children, so its fields sit directly under this chunk's
    // line and the children follow below them.
    WriteChunkBody(Chunk, Depth, Out);
    for (const TChunk& Child : Chunk.Children)
        WriteChunk(Child, Depth + 1, Out);
}

void WriteChunkTree(const TCheckResult& R, std::ostream& Out)
{
    // "none" depends on ChunkCount, the chunks walked; Chunks holds only those listed, and
    // UnlistedChunks counts the rest.
    Out << "chunks:" << (R.ChunkCount == 0 ? " none" : "") << "\n";
    for (const TChunk& Chunk : R.Chunks)
        WriteChunk(Chunk, 0, Out);
    if (R.UnlistedChunks != 0)
        Out << "  ... " << R.UnlistedChunks << " more chunks walked but not listed\n";
}

void WriteExtensible(const TExtensible& E, std::ostream& Out)
{
    Out << "  valid bits " << E.ValidBits << ", channel mask " << Hex(E.ChannelMask, 8) << ", sub-format "
        << E.SubFormatText;
    if (E.SubFormatTag)
        Out << " " << TagText(*E.SubFormatTag);
    Out << "\n";
}

// What a block-coded format's extension states.
void WriteBlockCoding(const TFormat& F, std::ostream& Out)
{
    // This space and the one before each item give the line the same two-space indent as the
    // extensible line.
    Out << " ";
    if (F.SamplesPerBlock)
        Out << " samples per block " << *F.SamplesPerBlock;
    if (F.CoefficientCount) {
        // The comma is written only when the samples-per-block item came first.
        Out << (F.SamplesPerBlock ? "," : "") << " predictor pairs " << *F.CoefficientCount << ":";
        for (const auto& [First, Second] : F.Coefficients)
            Out << " (" << First << ", " << Second << ")";
        // Fewer pairs were kept than the extension states; the ellipsis marks the pairs not shown.
        if (F.Coefficients.size() < *F.CoefficientCount)
            Out << " ...";
    }
    Out << "\n";
}

void WriteFormat(const TFormat& F, std::ostream& Out)
{
    Out << "format: tag " << TagText(F.Tag) << ", channels " << F.Channels << ", sample rate " << F.SampleRate
        << ", byte rate " << F.ByteRate << ", block align " << F.BlockAlign << ", bits per sample " << F.BitsPerSample
        << ", cbSize ";
    // A format without a cbSize value prints "(none)" rather than zero.
    if (F.CbSize)
        Out << *F.CbSize;
    else
        Out << "(none)";
    Out << "\n";
    // The extensible and block-coding lines follow, indented under the format line.
    if (F.Extensible)
        WriteExtensible(*F.Extensible, Out);
    if (F.SamplesPerBlock || F.CoefficientCount)
        WriteBlockCoding(F, Out);
}

void WriteFact(const TFact& Fact, std::ostream& Out)
{
    Out << "fact: offset " << Fact.Offset << ", size " << Fact.Size << ", sample length ";
    if (Fact.SampleLength)
        Out << *Fact.SampleLength;
    else
        Out << "(none)";
    Out << "\n";
}

void WriteData(const TData& D, std::ostream& Out)
{
    Out << "data: offset " << D.Offset << ", size " << D.Size;
    if (D.Placeholder)
        Out << " (field " << D.SizeField << ": the header was never finalised)";
    // Available is what the file holds of the data; it is shown only when short of the stated
    // size.
    if (D.Available < D.Size)
        Out << " (" << D.Available << " in the file)";
    if (D.End == TDataEnd::Chain || D.End == TDataEnd::Frames)
        Out << " (" << DataEndText(D.End) << ")";
    // A block count needs both values; a block count alone is not printed.
    if (D.Blocks && D.SamplesPerBlock)
        Out << ", " << *D.Blocks << " blocks of " << *D.SamplesPerBlock << " samples";
    if (D.Frames)
        Out << ", " << *D.Frames << " frames";
    if (D.Seconds)
        Out << ", " << Seconds(*D.Seconds) << " s";
    if (D.Basis != TDurationBasis::None)
        Out << " (" << BasisText(D.Basis) << ")";
    Out << "\n";
}

void WriteDiagnostics(const TCheckResult& R, std::ostream& Out, const std::set<TCode>& Accepted)
{
    // "none" tests the raw list, but each printed line is a collapsed run, so ten equal
    // diagnostics in a row print as one line with their count.
    Out << "diagnostics:" << (R.Diagnostics.empty() ? " none" : "") << "\n";
    for (const TDiagnostic& D : CollapsedRuns(R.Diagnostics)) {
        Out << "  " << SeverityName(D.Severity) << " at " << D.Offset << " [" << CodeKey(D.Code)
            << "]: " << EscapeForTerminal(D.Message);
        if (D.Count > 1)
            Out << " (" << D.Count << " times, the last at " << D.LastOffset << ")";
        // Accepted codes are still listed, only marked; they are not removed.
        if (Accepted.contains(D.Code))
            Out << " (accepted)";
        Out << "\n";
    }
    if (R.SuppressedDiagnostics != 0)
        Out << "  ... " << R.SuppressedDiagnostics << " more diagnostics not shown (notes and warnings)\n";
}

void WriteAccount(const TCheckResult& R, std::ostream& Out)
{
    const TAccount& A = R.Account;
    // The parts are printed beside their Total() and the file's length, so a byte the account
    // missed shows as a difference between the two.
    Out << "account: header " << A.Header << " + chunk headers " << A.ChunkHeaders << " + bodies " << A.Bodies
        << " + pad bytes " << A.PadBytes << " + gaps " << A.Gaps << " + trailing " << A.Trailing << " = " << A.Total()
        << " of " << R.Length << " bytes\n";
}

}  // namespace

void WriteCheckText(const TCheckResult& Result, std::ostream& Out, const std::set<TCode>& Accepted)
{
    // The sections keep this order; format, fact, data and the data's MD5 appear only when the
    // result holds them, while diagnostics and the account always print.
    WriteHead(Result, Out);
    WriteChunkTree(Result, Out);
    if (Result.Format)
        WriteFormat(*Result.Format, Out);
    if (Result.Fact)
        WriteFact(*Result.Fact, Out);
    if (Result.Data)
        WriteData(*Result.Data, Out);
    if (Result.DataMd5)
        Out << "data md5: " << HexBytes(*Result.DataMd5) << "\n";
    WriteDiagnostics(Result, Out, Accepted);
    WriteAccount(Result, Out);
}

}  // namespace wavpeek::report
