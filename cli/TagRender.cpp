/*
 * Renders the tag command's results as terminal text or as ordered JSON objects. There are two
 * kinds of result: TTagShown, which is what a file holds, and TTagReport, which is what an edit
 * planned or did. Text output escapes names before they reach a terminal. JSON output keeps valid
 * UTF-8 as it is and puts the exact bytes beside anything else. The Words table is shared by
 * EditSummary and PutResult, so the text and JSON reports describe an outcome in the same words.
 */
#include "TagRender.h"
#include "EditRender.h"
#include "Hex.h"

#include "Names.h"
#include "Say.h"

namespace wavpeek::cli {

using namespace wavpeek::report;

namespace {

using TJson = nlohmann::ordered_json;

// A value in quotes, with what a terminal must not see escaped; "(none)" when absent.
std::string Shown(const std::optional<std::string>& Value, bool Quote = true)
{
    // An absent value shows as (none), without quotes. Quote false leaves a value bare, such as a
    // field that is not text, so only text gets quotes around it.
    if (!Value)
        return "(none)";
    if (!Quote)
        return EscapeName(*Value);
    std::string Text(1, '"');
    Text += EscapeName(*Value);
    Text += '"';
    return Text;
}

// Text as JSON: as it is when it is UTF-8; otherwise with its exact bytes beside it.
void PutText(TJson& J, const std::string& Key, const std::optional<std::string>& Text)
{
    // An absent value becomes JSON null rather than a missing key, so every object of a kind has
    // the same keys.
    if (Text)
        PutExactText(J, Key, *Text);
    else
        J[Key] = nullptr;
}

// This wording feeds both EditSummary in the text report and PutResult in the JSON one.
constexpr TEditWords Words{"tagged", "nothing to change", "write", "nothing-to-do", "would-tag", "tagged"};

std::string_view DigestKey(tag::TDigest Digest)
{
    // Any other digest state gives an empty key, which ReportJson writes as a null md5.
    switch (Digest) {
    case tag::TDigest::Embedded: return "embedded";
    case tag::TDigest::Verified: return "verified";
    case tag::TDigest::Mismatch: return "mismatch";
    case tag::TDigest::Replaced: return "replaced";
    default: return "";
    }
}

}  // namespace

void WriteShownText(const TTagShown& S, std::ostream& Out)
{
    Out << Escaped(S.File) << ":\n";
    if (S.BextVersion)
        Out << "  bext.Version: " << *S.BextVersion << "\n";
    // Fields with empty text are left out of the text, while ShownJson lists every field.
    for (const tag::TFieldValue& Field : S.Fields)
        if (!Field.Text.empty())
            Out << "  " << EscapeForTerminal(Field.Field) << ": " << Shown(Field.Text, tag::IsTextField(Field.Field))
                << "\n";
    for (const TTagShown::TXmlChunk& Xml : S.Xml)
        Out << "  " << Xml.Id << ": " << Xml.Size << " bytes at " << Xml.Offset
            << (Xml.Root.empty() ? "" : ", root element " + Shown(Xml.Root)) << "\n";
    Out << "  MD5: " << (S.Md5 ? *S.Md5 : "(none)") << "\n";
}

TJson ShownJson(const TTagShown& S)
{
    TJson J;
    PutFileName(J, S.File);
    // A file that could not be read gets only its name, error and exit code.
    if (!S.Error.empty()) {
        PutFileError(J, S.Error, S.Exit);
        return J;
    }
    J["bext_version"] = S.BextVersion ? TJson(*S.BextVersion) : TJson(nullptr);
    J["fields"] = TJson::array();
    for (const tag::TFieldValue& Field : S.Fields) {
        TJson F{{"field", ReplaceInvalidUtf8(Field.Field)}, {"offset", Field.Offset}};
        PutText(F, "value", Field.Text);
        J["fields"].push_back(F);
    }
    // Both keys are always present, null when there is no chunk of that id; if several chunks
    // share an id, the last one listed wins.
    for (const char* Id : {"iXML", "axml"}) {
        J[Id] = nullptr;
        for (const TTagShown::TXmlChunk& Xml : S.Xml)
            if (Xml.Id == Id) {
                J[Id] = {{"offset", Xml.Offset}, {"size", Xml.Size}};
                PutText(J[Id], "root", Xml.Root);
            }
    }
    J["md5"] = S.Md5 ? TJson(*S.Md5) : TJson(nullptr);
    J["exit"] = S.Exit;
    return J;
}

void WriteReportText(const TTagReport& R, std::ostream& Out, std::ostream& Err)
{
    const tag::TTagOutcome& O = R.Outcome;
    // The verified line appears only when a digest was stated and the plan found it matches the
    // data.
    if (O.Plan.Stated && O.Plan.Digest == tag::TDigest::Verified)
        Out << "MD5 verified: " << HexBytes(*O.Plan.Stated) << " is that of the data\n";
    // Warnings go to Err before the refusal check, so a refused plan still shows them.
    for (const std::string& Text : O.Plan.Warnings)
        Warning(Err, Escaped(R.File) + ": " + Escaped(Text));
    // A refused plan prints neither changes nor a summary.
    if (O.Plan.Refused()) {
        Out << "cannot tag; nothing was changed: " << EscapeName(O.Plan.Refusal) << "\n";
        return;
    }
    for (const tag::TTagChange& C : O.Plan.Changes)
        Out << "offset " << C.Offset << ": " << EscapeName(C.Field) << " " << Shown(C.Old, C.Text) << " -> "
            << Shown(C.New, C.Text) << "\n";
    Out << EditSummary(Words, {R.File, R.Output, R.Dry, O.Plan.InPlace}, O) << "\n";
    WriteUndoLines(O, Out);
}

TJson ReportJson(const TTagReport& R)
{
    TJson J;
    PutFileName(J, R.File);
    // Mode, dry_run and output come before the error check, so an error object still says how the
    // edit was asked for.
    J["mode"] = R.Output.empty() ? "in-place" : "output";
    J["dry_run"] = R.Dry;
    if (!R.Output.empty())
        PutText(J, "output", R.Output);
    if (!R.Error.empty()) {
        PutFileError(J, R.Error, R.Exit);
        return J;
    }
    const tag::TTagOutcome& O = R.Outcome;
    PutResult(J, Words, O);
    J["refusal"] = O.Plan.Refused() ? TJson(ReplaceInvalidUtf8(O.Plan.Refusal)) : TJson(nullptr);
    J["changes"] = TJson::array();
    for (const tag::TTagChange& C : O.Plan.Changes) {
        TJson Change{{"offset", C.Offset}, {"field", ReplaceInvalidUtf8(C.Field)}};
        PutText(Change, "old", C.Old);
        PutText(Change, "new", C.New);
        J["changes"].push_back(Change);
    }
    J["warnings"] = TJson::array();
    for (const std::string& Warning : O.Plan.Warnings)
        J["warnings"].push_back(ReplaceInvalidUtf8(Warning));
    J["md5"] = DigestKey(O.Plan.Digest).empty() ? TJson(nullptr) : TJson(DigestKey(O.Plan.Digest));
    J["md5_stated"] = O.Plan.Stated ? TJson(HexBytes(*O.Plan.Stated)) : TJson(nullptr);
    J["md5_computed"] = O.Plan.Computed ? TJson(HexBytes(*O.Plan.Computed)) : TJson(nullptr);
    PutUndo(J, O);
    // This is null unless the outcome records the length the file grew from.
    J["undo_length"] = O.GrewFrom ? TJson(*O.GrewFrom) : TJson(nullptr);
    J["exit"] = R.Exit;
    return J;
}

}  // namespace wavpeek::cli
