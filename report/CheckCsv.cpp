/*
 * Builds the CSV output of the check command: a header line, then one row per file. The header has
 * fifteen fixed columns, then "md5" when hashing, then the policy columns. Each row fills those
 * fixed positions by index, and any value the result lacks is left as an empty cell. Errors and
 * warnings are counted as the status counts them, with accepted codes weighing nothing.
 */
#include "CheckRender.h"

#include "Verdict.h"

#include "Csv.h"
#include "Hex.h"
#include "Names.h"
#include "PolicyRender.h"

#include <cstdio>

namespace wavpeek::report {

using namespace wavpeek::check;

namespace {

template <typename T>
std::string OrEmpty(const std::optional<T>& Value)
{
    // A value that is none becomes an empty cell, not "0".
    return Value ? std::to_string(*Value) : std::string();
}

// Seconds as a spreadsheet reads them: a plain decimal, to the microsecond.
std::string Duration(const std::optional<double>& Seconds)
{
    if (!Seconds)
        return {};
    char Text[64];
    // Fixed notation at six places, e.g. 90.5 seconds gives "90.500000", with no exponent a
    // spreadsheet could misread.
    std::snprintf(Text, sizeof Text, "%.6f", *Seconds);
    return Text;
}

}  // namespace

std::string CheckCsvHead(bool Hash, bool Policy)
{
    std::vector<std::string> Columns = {"file",     "file_bytes",  "status",   "kind",        "format",
                                        "channels", "sample_rate", "bits",     "frames",      "duration",
                                        "size",     "errors",      "warnings", "first_error", "first_error_offset"};
    if (Hash)
        Columns.push_back("md5");
    if (Policy)
        for (std::string& Column : PolicyCsvHead())
            Columns.push_back(std::move(Column));
    return CsvRecord(Columns);
}

std::string CheckCsvRow(const std::string& FileName, const TCheckResult* Result, std::string_view Status, bool Hash,
                        const std::set<TCode>& Accepted)
{
    nlohmann::ordered_json Name;
    PutFileName(Name, FileName);
    // Reuses the JSON name rules. "file_bytes" is present only when PutFileName added it, so
    // value() leaves the cell empty otherwise.
    std::vector<std::string> Row = {Name["file"].get<std::string>(), Name.value("file_bytes", std::string()),
                                    std::string(Status)};
    // Matches the header's fixed columns: 15, or 16 with md5 at index 15. With no Result, only the
    // name and status cells are filled.
    Row.resize(Hash ? 16 : 15);
    if (Result == nullptr)
        return CsvRecord(Row);
    const TCheckResult& R = *Result;
    if (R.Kind != TKind::Unknown)
        Row[3] = KindName(R.Kind);
    if (R.Format) {
        Row[4] = FormatTagName(R.Format->Tag);
        Row[5] = std::to_string(R.Format->Channels);
        Row[6] = std::to_string(R.Format->SampleRate);
        Row[7] = std::to_string(R.Format->BitsPerSample);
    }
    if (R.Data) {
        Row[8] = OrEmpty(R.Data->Frames);
        Row[9] = Duration(R.Data->Seconds);
    }
    Row[10] = std::to_string(R.Length);
    // Counted as the status counts them: an accepted code weighs nothing, and is not the
    // error a reader should look at first.
    const TWeight Weight = Weigh(R, Accepted);
    Row[11] = std::to_string(Weight.Errors);
    Row[12] = std::to_string(Weight.Warnings);
    // The first error in diagnostic order whose code is not accepted gives the code and offset
    // columns. With none, both stay empty.
    for (const TDiagnostic& D : R.Diagnostics)
        if (D.Severity == TSeverity::Error && !Accepted.contains(D.Code)) {
            Row[13] = CodeKey(D.Code);
            Row[14] = std::to_string(D.Offset);
            break;
        }
    if (Hash && R.DataMd5)
        Row[15] = HexBytes(*R.DataMd5);
    return CsvRecord(Row);
}

}  // namespace wavpeek::report
