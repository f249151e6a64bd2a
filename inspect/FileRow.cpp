/*
 * Turns a check result, or a failure to check, into the small row the file table keeps. CheckRow
 * is the usual way in. A name found with an error, or a check that throws TError, becomes an
 * unreadable row carrying the reason. Any other file is checked with the options its policy needs,
 * and RowFromResult copies its format, length, duration, the chunk kinds it carries and, when a
 * policy is given, the policy's outcome.
 */
#include "FileRow.h"

#include "Errors.h"
#include "FileReport.h"

#include <cstdio>

namespace wavpeek::inspect {

namespace {

using namespace wavpeek::check;

// Marks the kinds a row names, wherever they stand (LIST children included).
void MarkCarried(const std::vector<TChunk>& Chunks, TFileRow& Row)
{
    // Flags only ever turn on, so a kind found anywhere in the tree, at any depth, marks the row.
    for (const TChunk& C : Chunks) {
        Row.Bext = Row.Bext || C.Id == FourCC("bext");
        Row.Ixml = Row.Ixml || C.Id == FourCC("iXML");
        Row.Cue = Row.Cue || C.Id == FourCC("cue ");
        Row.Md5 = Row.Md5 || C.Id == FourCC("MD5 ");
        MarkCarried(C.Children, Row);
    }
}

std::string TagText(std::uint16_t Tag)
{
    const std::string_view Name = FormatTagName(Tag);
    if (!Name.empty())
        return std::string(Name);
    // An unnamed tag is written as four hex digits, e.g. tag 0x1234 gives "0x1234" and tag 3 gives
    // "0x0003".
    char Text[16];
    std::snprintf(Text, sizeof Text, "0x%04X", Tag);
    return Text;
}

}  // namespace

TFileRow RowFromResult(const std::string& Path, const TCheckResult& Result, const policy::TPolicy* Policy)
{
    TFileRow Row;
    Row.Path = Path;
    // As the check command judges a file.
    Row.State = report::StateOf(report::VerdictOf(Result));
    Row.Size = Result.Length;
    if (const auto& F = Result.Format) {
        // An extensible format with a subformat tag is named by that subformat rather than by the
        // outer tag.
        const bool Sub = F->Extensible && F->Extensible->SubFormatTag;
        Row.Format = TagText(Sub ? *F->Extensible->SubFormatTag : F->Tag);
        Row.Channels = F->Channels;
        Row.SampleRate = F->SampleRate;
        Row.Bits = F->BitsPerSample;
    }
    if (Result.Data)
        Row.Seconds = Result.Data->Seconds;
    MarkCarried(Result.Chunks, Row);
    // With no policy the row's Policy stays empty, and so does its column.
    if (Policy != nullptr)
        Row.Policy = policy::OutcomeName(policy::Evaluate(*Policy, {Result, Path}).Outcome);
    return Row;
}

check::TCheckOptions CheckOptionsFor(const policy::TPolicy* Policy)
{
    // No policy asks for nothing beyond the default check.
    if (Policy == nullptr)
        return {};
    const policy::TNeeds Needs = policy::NeedsOf(*Policy);
    return {.Verify = Needs.Verify, .Rules = Needs.Rules};
}

TFileRow UnreadableRow(const std::string& Path, const std::string& Error)
{
    TFileRow Row;
    Row.Path = Path;
    Row.State = TState::Unreadable;
    Row.Error = Error;
    return Row;
}

TFileRow CheckRow(const collection::TFound& Found, const policy::TPolicy* Policy)
{
    if (!Found.Error.empty())
        return UnreadableRow(Found.Path, Found.Error);
    try {
        return RowFromResult(Found.Path, CheckFile(Found.Path, CheckOptionsFor(Policy)), Policy);
    } catch (const TError& E) {
        return UnreadableRow(Found.Path, E.what());
    }
}

const char* StateName(TState State)
{
    switch (State) {
    case TState::Clean: return "clean";
    case TState::Warnings: return "warnings";
    case TState::Errors: return "errors";
    case TState::Unreadable:
    case TState::UnreadableFolder: return "unreadable";
    }
    // Reached only for a value outside the enum's listed states.
    return "";
}

}  // namespace wavpeek::inspect
