#include "ChunkRender.h"
#include "Commands.h"

#include "Collection.h"
#include "Errors.h"
#include "Names.h"
#include "Terminal.h"
#include "WavCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

using namespace wavpeek::check;
using collection::TFound;
using collection::TOutcome;
// Keys in the order a person reads them: what the file is, then its parts.
using TJson = nlohmann::ordered_json;

std::string IdText(const TId& Id)
{
    return std::string(Id.begin(), Id.end());
}

std::string QuotedId(const TId& Id)
{
    std::string Text(1, '"');
    Text += EscapeForTerminal(IdText(Id));
    Text += '"';
    return Text;
}

std::string Seconds(double Value)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.6f", Value);
    return Text;
}

TJson NameOrNull(std::string_view Name)
{
    return Name.empty() ? TJson(nullptr) : TJson(Name);
}

std::string TagText(std::uint16_t Tag)
{
    char Hex[16];
    std::snprintf(Hex, sizeof Hex, "0x%04x", Tag);
    const std::string_view Name = FormatTagName(Tag);
    return std::string(Hex) + " (" + (Name.empty() ? std::string("unknown") : std::string(Name)) + ")";
}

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

void WriteChunkText(const TChunk& Chunk, int Depth, std::ostream& Out)
{
    Out << std::string(2 + 4 * Depth, ' ') << "offset " << Chunk.Offset << ": " << QuotedId(Chunk.Id) << " size "
        << Chunk.Size;
    if (Chunk.Size != Chunk.SizeField)
        Out << " (field " << Chunk.SizeField << ")";
    if (Chunk.BodyInFile < Chunk.Size)
        Out << ", " << Chunk.BodyInFile << " walked as body";
    if (Chunk.Pad != TPad::None) {
        Out << ", pad " << PadName(Chunk.Pad);
        if (Chunk.Pad == TPad::NonZero) {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "0x%02x", Chunk.PadValue);
            Out << " " << Hex;
        }
    }
    if (Chunk.IsList)
        Out << ", list type " << QuotedId(Chunk.ListType);
    if (Chunk.HasText)
        Out << ", text \"" << EscapeForTerminal(Chunk.Text) << "\"" << (Chunk.TextCut ? " (cut at 200)" : "");
    if (Chunk.Placeholder)
        Out << ", placeholder size: runs to the end of the file";
    if (Chunk.PastRiffEnd != 0)
        Out << ", " << Chunk.PastRiffEnd << " bytes beyond the RIFF size";
    Out << "\n";
    WriteChunkFields(Chunk, Depth, Out);
    for (const TChunk& Child : Chunk.Children)
        WriteChunkText(Child, Depth + 1, Out);
}

void WriteText(const TCheckResult& R, std::ostream& Out)
{
    Out << "kind: ";
    switch (R.Kind) {
    case TKind::Unknown: Out << "not a RIFF file"; break;
    case TKind::Riff: Out << "RIFF (little-endian)"; break;
    case TKind::Rifx: Out << "RIFX (big-endian)"; break;
    default: Out << KindName(R.Kind) << " (64-bit sizes)"; break;
    }
    if (R.Kind != TKind::Unknown && R.Length >= 12) {
        Out << ", form type " << QuotedId(R.FormType) << ", RIFF size " << R.RiffSize;
        if (R.RiffSize != R.RiffSizeField)
            Out << " (field " << R.RiffSizeField << ")";
    }
    Out << ", length " << R.Length << "\n";
    if (R.Ds64)
        Out << "ds64: RIFF size " << R.Ds64->RiffSize << ", data size " << R.Ds64->DataSize << ", sample count "
            << R.Ds64->SampleCount << ", table length " << R.Ds64->TableLength << "\n";

    Out << "chunks:" << (R.ChunkCount == 0 ? " none" : "") << "\n";
    for (const TChunk& Chunk : R.Chunks)
        WriteChunkText(Chunk, 0, Out);
    if (R.UnlistedChunks != 0)
        Out << "  ... " << R.UnlistedChunks << " more chunks walked but not listed\n";

    if (R.Format) {
        const TFormat& F = *R.Format;
        Out << "format: tag " << TagText(F.Tag) << ", channels " << F.Channels << ", sample rate " << F.SampleRate
            << ", byte rate " << F.ByteRate << ", block align " << F.BlockAlign << ", bits per sample "
            << F.BitsPerSample << ", cbSize ";
        if (F.CbSize)
            Out << *F.CbSize;
        else
            Out << "(none)";
        Out << "\n";
        if (F.Extensible) {
            const TExtensible& E = *F.Extensible;
            char Mask[16];
            std::snprintf(Mask, sizeof Mask, "0x%08x", E.ChannelMask);
            Out << "  valid bits " << E.ValidBits << ", channel mask " << Mask << ", sub-format " << E.SubFormatText;
            if (E.SubFormatTag)
                Out << " " << TagText(*E.SubFormatTag);
            Out << "\n";
        }
        if (F.SamplesPerBlock || F.CoefficientCount) {
            Out << " ";
            if (F.SamplesPerBlock)
                Out << " samples per block " << *F.SamplesPerBlock;
            if (F.CoefficientCount) {
                Out << (F.SamplesPerBlock ? "," : "") << " predictor pairs " << *F.CoefficientCount << ":";
                for (const auto& [First, Second] : F.Coefficients)
                    Out << " (" << First << ", " << Second << ")";
                if (F.Coefficients.size() < *F.CoefficientCount)
                    Out << " ...";
            }
            Out << "\n";
        }
    }
    if (R.Fact) {
        Out << "fact: offset " << R.Fact->Offset << ", size " << R.Fact->Size << ", sample length ";
        if (R.Fact->SampleLength)
            Out << *R.Fact->SampleLength;
        else
            Out << "(none)";
        Out << "\n";
    }
    if (R.Data) {
        const TData& D = *R.Data;
        Out << "data: offset " << D.Offset << ", size " << D.Size;
        if (D.Placeholder)
            Out << " (field " << D.SizeField << ": the header was never finalised)";
        if (D.Available < D.Size)
            Out << " (" << D.Available << " in the file)";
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

    Out << "diagnostics:" << (R.Diagnostics.empty() ? " none" : "") << "\n";
    for (const TDiagnostic& D : R.Diagnostics)
        Out << "  " << SeverityName(D.Severity) << " at " << D.Offset << " [" << CodeKey(D.Code)
            << "]: " << EscapeForTerminal(D.Message) << "\n";
    if (R.SuppressedDiagnostics != 0)
        Out << "  ... " << R.SuppressedDiagnostics << " more diagnostics not shown\n";

    const TAccount& A = R.Account;
    Out << "account: header " << A.Header << " + chunk headers " << A.ChunkHeaders << " + bodies " << A.Bodies
        << " + pad bytes " << A.PadBytes << " + gaps " << A.Gaps << " + trailing " << A.Trailing << " = "
        << A.Total() << " of " << R.Length << " bytes\n";
}

TJson ChunkJson(const TChunk& Chunk)
{
    TJson J = {
        {"offset", Chunk.Offset},
        {"id", Latin1ToUtf8(IdText(Chunk.Id))},
        {"size", Chunk.Size},
        {"size_field", Chunk.SizeField},
        {"body_in_file", Chunk.BodyInFile},
        {"pad", Chunk.Pad == TPad::None ? TJson(nullptr) : TJson(PadName(Chunk.Pad))},
    };
    if (Chunk.Pad != TPad::None && Chunk.Pad != TPad::Missing)
        J["pad_value"] = Chunk.PadValue;
    if (Chunk.IsList) {
        J["list_type"] = Latin1ToUtf8(IdText(Chunk.ListType));
        J["chunks"] = TJson::array();
        for (const TChunk& Child : Chunk.Children)
            J["chunks"].push_back(ChunkJson(Child));
    }
    if (Chunk.HasText) {
        J["text"] = Latin1ToUtf8(Chunk.Text);
        J["text_cut"] = Chunk.TextCut;
    }
    if (Chunk.Placeholder)
        J["placeholder"] = true;
    if (Chunk.PastRiffEnd != 0)
        J["past_riff_end"] = Chunk.PastRiffEnd;
    AddChunkFields(Chunk, J);
    return J;
}

TJson ResultJson(const std::string& FileName, const TCheckResult& R)
{
    TJson J;
    PutFileName(J, FileName);
    J["kind"] = R.Kind == TKind::Unknown ? TJson(nullptr) : TJson(KindName(R.Kind));
    J["form_type"] = Latin1ToUtf8(IdText(R.FormType));
    J["riff_size"] = R.RiffSize;
    J["riff_size_field"] = R.RiffSizeField;
    J["length"] = R.Length;
    if (R.Ds64) {
        TJson Table = TJson::array();
        for (const auto& [Id, Size] : R.Ds64->Table)
            Table.push_back({{"id", Latin1ToUtf8(IdText(Id))}, {"size", Size}});
        J["ds64"] = {{"riff_size", R.Ds64->RiffSize},
                     {"data_size", R.Ds64->DataSize},
                     {"sample_count", R.Ds64->SampleCount},
                     {"table_length", R.Ds64->TableLength},
                     {"table", Table}};
    }
    J["chunks"] = TJson::array();
    for (const TChunk& Chunk : R.Chunks)
        J["chunks"].push_back(ChunkJson(Chunk));
    J["chunk_count"] = R.ChunkCount;
    J["unlisted_chunks"] = R.UnlistedChunks;

    J["format"] = nullptr;
    if (R.Format) {
        const TFormat& F = *R.Format;
        TJson Fj = {{"offset", F.Offset},
                             {"size", F.ChunkSize},
                             {"format_tag", F.Tag},
                             {"format_name", NameOrNull(FormatTagName(F.Tag))},
                             {"channels", F.Channels},
                             {"sample_rate", F.SampleRate},
                             {"byte_rate", F.ByteRate},
                             {"block_align", F.BlockAlign},
                             {"bits_per_sample", F.BitsPerSample},
                             {"cb_size", F.CbSize ? TJson(*F.CbSize) : TJson(nullptr)}};
        if (F.Extensible) {
            const TExtensible& E = *F.Extensible;
            Fj["valid_bits"] = E.ValidBits;
            Fj["channel_mask"] = E.ChannelMask;
            Fj["sub_format"] = E.SubFormatText;
            Fj["sub_format_name"] = E.SubFormatTag ? NameOrNull(FormatTagName(*E.SubFormatTag)) : TJson(nullptr);
        }
        Fj["samples_per_block"] = F.SamplesPerBlock ? TJson(*F.SamplesPerBlock) : TJson(nullptr);
        if (F.CoefficientCount) {
            Fj["coefficient_count"] = *F.CoefficientCount;
            Fj["coefficients"] = TJson::array();
            for (const auto& [First, Second] : F.Coefficients)
                Fj["coefficients"].push_back({First, Second});
        }
        J["format"] = Fj;
    }
    J["fact"] = nullptr;
    if (R.Fact)
        J["fact"] = {{"offset", R.Fact->Offset},
                     {"size", R.Fact->Size},
                     {"sample_length", R.Fact->SampleLength ? TJson(*R.Fact->SampleLength) : TJson(nullptr)}};
    J["data"] = nullptr;
    if (R.Data) {
        const TData& D = *R.Data;
        J["data"] = {{"offset", D.Offset},
                     {"size", D.Size},
                     {"size_field", D.SizeField},
                     {"placeholder", D.Placeholder},
                     {"available", D.Available},
                     {"blocks", D.Blocks ? TJson(*D.Blocks) : TJson(nullptr)},
                     {"samples_per_block", D.SamplesPerBlock ? TJson(*D.SamplesPerBlock) : TJson(nullptr)},
                     {"frames", D.Frames ? TJson(*D.Frames) : TJson(nullptr)},
                     {"duration", D.Seconds ? TJson(*D.Seconds) : TJson(nullptr)},
                     {"duration_from", NameOrNull(BasisName(D.Basis))}};
    }
    J["diagnostics"] = TJson::array();
    for (const TDiagnostic& D : R.Diagnostics) {
        TJson Numbers = TJson::object();
        for (const auto& [Name, Value] : D.Numbers)
            Numbers[Name] = Value;
        J["diagnostics"].push_back({{"severity", SeverityName(D.Severity)},
                                    {"code", CodeKey(D.Code)},
                                    {"offset", D.Offset},
                                    {"message", Latin1ToUtf8(D.Message)},
                                    {"numbers", Numbers}});
    }
    J["suppressed_diagnostics"] = R.SuppressedDiagnostics;
    const TAccount& A = R.Account;
    J["account"] = {{"header", A.Header}, {"chunk_headers", A.ChunkHeaders}, {"bodies", A.Bodies},
                    {"pad_bytes", A.PadBytes}, {"gaps", A.Gaps},           {"trailing", A.Trailing},
                    {"total", A.Total()}};
    return J;
}

// An object in place of the report of a file that could not be checked.
std::string ErrorJson(const std::string& FileName, const std::string& Message, int Exit)
{
    TJson J;
    PutFileName(J, FileName);
    J["error"] = ReplaceInvalidUtf8(Message);
    J["exit"] = Exit;
    return J.dump();
}

// Checks one file and renders what it gave; runs on a worker thread, so it touches
// nothing but its arguments.
TOutcome CheckOne(const TFound& Found, const TCheckOptions& Options, bool Json, bool Headed)
{
    TOutcome Outcome;
    const std::string& File = Found.Path;
    const auto Unreadable = [&](const std::string& Message, const std::string& ErrLine, int Exit) {
        Outcome.Err = "wavpeek-cli: " + ErrLine + "\n";
        if (Json)
            Outcome.Out = ErrorJson(File, Message, Exit) + "\n";
        Outcome.Exit = Exit;
        Outcome.State = TOutcome::TState::Unreadable;
        return Outcome;
    };
    if (!Found.Error.empty()) {
        const std::string Message = ErrorBoxText(Found.Error);
        return Unreadable(Message, EscapeName(Message), ExitNoInput);
    }
    TCheckResult Result;
    try {
        Result = CheckFile(File, Options);
    } catch (const EFOpenError& E) {
        const std::string Message = ErrorBoxText(E.what());
        return Unreadable(Message, EscapeName(Message), ExitNoInput);
    } catch (const EReadError& E) {
        const std::string Message = ErrorBoxText(E.what());
        return Unreadable(Message, EscapeName(File) + ": " + EscapeName(Message), 1);
    }
    if (Json) {
        Outcome.Out = ResultJson(File, Result).dump() + "\n";
    } else {
        std::ostringstream Text;
        WriteText(Result, Text);
        Outcome.Out = std::move(Text).str();
        if (Headed)
            Outcome.Head = "==> " + EscapeName(File) + " <==\n";
    }
    Outcome.Exit = Result.HasError() ? 1 : 0;
    const bool Warned = std::any_of(Result.Diagnostics.begin(), Result.Diagnostics.end(),
                                    [](const TDiagnostic& D) { return D.Severity == TSeverity::Warning; });
    Outcome.State = Result.HasError() ? TOutcome::TState::Errors
                    : Warned          ? TOutcome::TState::Warnings
                                      : TOutcome::TState::Clean;
    Outcome.Bytes = Result.Length;
    if (Result.Data && Result.Data->Seconds)
        Outcome.Seconds = *Result.Data->Seconds;
    return Outcome;
}

}  // namespace

int CheckFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    if (Arguments.Files.empty() && Arguments.FilesFrom.empty())
        return UsageError(Err, "check: missing FILE");
    collection::TOptions Options;
    Options.Paths = Arguments.Files;
    Options.Find = {Arguments.AllFiles, Arguments.Follow, Arguments.NullSeparated, Arguments.FilesFrom};
    Options.Jobs = Arguments.Jobs;
    if (&Err == &std::cerr && IsTerminal(STDERR_FILENO)) {
        Options.Progress = &Err;
        Options.ProgressWidth = [] { return TerminalColumns(STDERR_FILENO); };
    }
    Options.Prefix = "wavpeek-cli: ";
    // Plain reports are headed by their names unless one file was named alone.
    const bool Headed = Arguments.Files.size() != 1 || !Arguments.FilesFrom.empty() ||
                        collection::IsFolder(Arguments.Files.front());
    const bool Json = Arguments.Json;
    // When standard output shares the terminal, the line is taken away for reports too.
    const bool OutOnTerminal = &Out == &std::cout && IsTerminal(STDOUT_FILENO);
    int Exit = 0;
    bool Printed = false;

    collection::TCallbacks Callbacks;
    const TCheckOptions CheckOptions{.Verify = Arguments.Verify};
    Callbacks.Check = [&](const TFound& Found) { return CheckOne(Found, CheckOptions, Json, Headed); };
    Callbacks.Emit = [&](TOutcome& Outcome, const std::function<void()>& ClearProgress) {
        Exit = std::max(Exit, Outcome.Exit);
        if (!Outcome.Err.empty()) {
            ClearProgress();
            Err << Outcome.Err;
        }
        if (Outcome.Out.empty() || (Arguments.Quiet && Outcome.Exit == 0))
            return true;
        if (OutOnTerminal)
            ClearProgress();
        if (!Outcome.Head.empty())
            Out << (Printed ? "\n" : "") << Outcome.Head;
        Out << Outcome.Out;
        Printed = true;
        if (OutOnTerminal)
            Out.flush();
        return static_cast<bool>(Out);
    };
    // Reports reach a pipe within a tenth of a second, even while files come slowly.
    Callbacks.Tick = [&] { Out.flush(); };

    collection::TReport Report;
    {
        const TInterruptScope Interrupts;
        Report = collection::Run(Options, Callbacks);
        // Before SIGPIPE is let through again: a closed pipe must end as a write error.
        Out.flush();
    }
    if (!Out)
        return Exit;  // the caller says that standard output failed
    if (Report.Interrupted || Arguments.Summary || (!Json && Report.WalkedFolder))
        Err << collection::SummaryText(Report.Tally, Report.Elapsed, Report.Interrupted, Options.Prefix);
    return Report.Interrupted ? ExitInterrupted : Exit;
}

}  // namespace wavpeek::cli
