// Every plan is checked before anything is written: the tagged file must check clean,
// keep its samples where the layout says, and read back every value asked for.
#include "Chunks.h"
#include "Plan.h"

#include <map>

namespace wavpeek::tag {

namespace {

std::string FirstError(const check::TCheckResult& R)
{
    for (const check::TDiagnostic& D : R.Diagnostics)
        if (D.Severity == check::TSeverity::Error)
            return D.Message + " (at " + std::to_string(D.Offset) + ")";
    return "an error";
}

// What the tagged file holds in Field; none when it has no such field.
std::optional<std::string> ValueOf(const std::vector<TFieldValue>& Values, const std::string& Field)
{
    for (const TFieldValue& Value : Values)
        if (Value.Field == Field)
            return Value.Text;
    return std::nullopt;
}

}  // namespace

void Prove(const check::TByteSource& Source, const check::TCheckResult& Before, const TTagRequest& Request,
           TTagPlan& Plan)
{
    const edit::TLayoutSource Tagged(Source, Plan.Layout);
    const check::TCheckResult After = check::Check(Tagged);
    std::string Failure;
    if (After.HasError())
        Failure = "the tagged file would not check clean: " + FirstError(After);
    else if (!After.Data || After.Data->Size != Before.Data->Size ||
             Plan.Layout.Moved(Before.Data->Offset + 8) != After.Data->Offset + 8)
        Failure = "the tagged file would not keep the data as it is";
    const std::vector<TFieldValue> Values = ReadFields(Tagged, After);
    // The last edit of a field is the one that counts.
    // Pointed at, not copied: a document may be hundreds of megabytes.
    std::map<std::string, const std::optional<std::string>*> Wanted;
    for (const TFieldEdit& Edit : Request.Edits)
        Wanted[Edit.Field] = &Edit.Value;
    for (const auto& [Field, Stated] : Wanted) {
        const std::optional<std::string>& Value = *Stated;
        if (!Failure.empty())
            break;
        if (IsTextField(Field) && ValueOf(Values, Field).value_or("") != Value.value_or(""))
            Failure = Field + " would not read back as it was given";
        if (Field != "iXML" && Field != "axml")
            continue;
        const check::TChunk* Xml = FindChunk(After, Field);
        const auto* Fields = Xml != nullptr ? std::get_if<check::TXml>(&Xml->Fields) : nullptr;
        const std::uint64_t Length = Fields != nullptr ? Fields->TextLength : 0;
        if (Length != Value.value_or("").size())
            Failure = Field + " would not read back as it was given";
    }
    if (Failure.empty() && (Plan.Digest == TDigest::Embedded || Plan.Digest == TDigest::Replaced)) {
        const check::TChunk* Md5 = FindChunk(After, "MD5 ");
        const auto* Fields = Md5 != nullptr ? std::get_if<check::TMd5>(&Md5->Fields) : nullptr;
        if (Fields == nullptr || Fields->Stated != *Plan.Computed)
            Failure = "the tagged file would not state the MD5 of its data";
    }
    if (!Failure.empty()) {
        Plan.Refusal = Failure;
        Plan.Layout = {};
        Plan.InPlace = false;
    }
}

}  // namespace wavpeek::tag
