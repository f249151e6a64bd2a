#include "Commands.h"

#include "Errors.h"
#include "Names.h"
#include "Say.h"
#include "Streams.h"
#include "TagRender.h"

#include <algorithm>
#include <cctype>

namespace wavpeek::cli {

namespace {

// bext.NAME of the table, or INFO. and four characters.
bool KnownField(const std::string& Field)
{
    const std::vector<std::string> Bext = tag::BextFieldNames();
    return std::find(Bext.begin(), Bext.end(), Field) != Bext.end() ||
           (Field.starts_with("INFO.") && Field.size() == 9);
}

std::string UnknownField(const std::string& Field)
{
    return "tag: unknown field " + Quoted(Field) + " (bext.NAME or INFO.XXXX; see --help)";
}

// The system's reason behind a failed transfer, when it gave one.
std::string Reason(const ETransferError& Error)
{
    return Error.Code() != 0 ? ". " + SystemErrorText(Error.Code()) : "";
}

TTagShown Show(const std::string& File)
{
    TTagShown S;
    S.File = File;
    try {
        const TFileStream Stream(File, TFileStream::TMode::OpenReadShared);
        const auto Source = check::FdSource(Stream.Handle());
        const check::TCheckResult Result = check::Check(*Source);
        S.Fields = tag::ReadFields(*Source, Result);
        for (const check::TChunk& Chunk : Result.Chunks) {
            const std::string Id(Chunk.Id.begin(), Chunk.Id.end());
            if (const auto* Bext = std::get_if<check::TBext>(&Chunk.Fields); Bext && !S.BextVersion)
                S.BextVersion = Bext->Version;
            if (const auto* Xml = std::get_if<check::TXml>(&Chunk.Fields))
                S.Xml.push_back({Id, Chunk.Offset, Chunk.Size, Xml->Root.Bytes});
            if (const auto* Md5 = std::get_if<check::TMd5>(&Chunk.Fields); Md5 && !S.Md5)
                S.Md5 = check::HexText(Md5->Stated);
        }
    } catch (const EFOpenError& Error) {
        S.Error = ErrorBoxText(Error.what());
        S.Exit = ExitNoInput;
    } catch (const EReadError& Error) {
        S.Error = ErrorBoxText("Cannot read file \"" + FullPathOf(File) + "\": " + Error.what() + Reason(Error));
        S.Exit = ExitNoInput;
    }
    return S;
}

int ShowFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    int Exit = 0;
    for (const std::string& File : Arguments.Files) {
        const TTagShown S = Show(File);
        if (!S.Error.empty())
            Error(Err, Escaped(S.Error));
        if (Arguments.Json)
            Out << ShownJson(S).dump() << "\n";
        else if (S.Error.empty())
            WriteShownText(S, Out);
        Exit = std::max(Exit, S.Exit);
    }
    return Exit;
}

// The edits as the options give them, sets first in their order, then removals; empty
// with the usage error in Refusal when one is malformed.
tag::TTagRequest Request(const TArguments& Arguments, std::string& Refusal)
{
    tag::TTagRequest Request;
    for (const std::string& Set : Arguments.Set) {
        const auto Equals = Set.find('=');
        if (Equals == std::string::npos) {
            Refusal = "tag: --set takes FIELD=VALUE, not " + Quoted(Set);
            return {};
        }
        Request.Edits.push_back({Set.substr(0, Equals), Set.substr(Equals + 1)});
    }
    for (const std::string& Field : Arguments.Remove)
        Request.Edits.push_back({Field, std::nullopt});
    for (const tag::TFieldEdit& Edit : Request.Edits)
        if (!KnownField(Edit.Field)) {
            Refusal = UnknownField(Edit.Field);
            return {};
        }
    Request.EmbedMd5 = Arguments.EmbedMd5;
    Request.Force = Arguments.Force;
    return Request;
}

}  // namespace

int TagFiles(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    const bool Editing = !Arguments.Set.empty() || !Arguments.Remove.empty() || Arguments.EmbedMd5;
    if (!Editing) {
        if (Arguments.InPlace || !Arguments.Output.empty() || Arguments.DryRun || Arguments.Force || Arguments.NoUndo)
            return UsageError(Err, "tag: --in-place, -o, --dry-run, --force and --no-undo go with an edit "
                                   "(--set, --remove or --embed-md5)");
        return ShowFiles(Arguments, Out, Err);
    }
    if (Arguments.Files.size() > 1)
        return UsageError(Err, "tag: an edit takes one FILE");
    if (Arguments.InPlace && !Arguments.Output.empty())
        return UsageError(Err, "tag: --in-place and -o do not go together");
    if (Arguments.NoUndo && !Arguments.InPlace)
        return UsageError(Err, "tag: --no-undo goes with --in-place");
    if (Arguments.Force && !Arguments.EmbedMd5 && Arguments.Output.empty())
        return UsageError(Err, "tag: --force goes with --embed-md5 or -o");
    std::string Refusal;
    const tag::TTagRequest Wanted = Request(Arguments, Refusal);
    if (!Refusal.empty())
        return UsageError(Err, Refusal);
    TTagReport R;
    R.File = Arguments.Files.front();
    R.Output = Arguments.Output;
    R.Dry = Arguments.DryRun || (!Arguments.InPlace && Arguments.Output.empty());
    const bool ToOutput = !R.Output.empty();
    try {
        R.Outcome = ToOutput ? tag::TagToCopy(R.File, R.Output, Wanted, R.Dry, Arguments.Force)
                             : tag::TagInPlace(R.File, Wanted, R.Dry, !Arguments.NoUndo);
        if (R.Outcome.Result == tag::TTagResult::Refused)
            R.Exit = 1;
    } catch (const EFOpenError& Error) {
        R.Error = ErrorBoxText(Error.what());
        R.Exit = ExitNoInput;
    } catch (const EReadError& Error) {
        R.Error = ErrorBoxText("Cannot read file \"" + FullPathOf(R.File) + "\": " + Error.what() + Reason(Error));
        R.Exit = ExitNoInput;
    } catch (const EFCreateError& Error) {
        R.Error =
            ErrorBoxText(std::string(Error.what()) + (ToOutput ? "" : ". " + FullPathOf(R.File) + " is as it was"));
        R.Exit = ExitCantCreate;
    } catch (const EWriteError& Error) {
        R.Error =
            ErrorBoxText("Cannot write file \"" + FullPathOf(ToOutput ? R.Output : R.File) + "\": " + Error.what() +
                         Reason(Error) + (ToOutput ? "" : ". " + FullPathOf(R.File) + " is as it was"));
        R.Exit = ExitCantCreate;
    }
    if (!R.Error.empty())
        Error(Err, Escaped(R.Error));
    if (Arguments.Json)
        Out << ReportJson(R).dump() << "\n";
    else if (R.Error.empty())
        WriteReportText(R, Out);
    return R.Exit;
}

}  // namespace wavpeek::cli
