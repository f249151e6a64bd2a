// The fields of many files through a spreadsheet and back: a row a file, a column a
// field, as RFC 4180 writes them.
#include "TagRender.h"

#include "Commands.h"
#include "Csv.h"
#include "Say.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace wavpeek::cli {

namespace {

constexpr std::string_view FileColumn = "file", Md5Column = "MD5";

std::optional<std::string> ValueOf(const TTagShown& Shown, const std::string& Field)
{
    for (const tag::TFieldValue& Value : Shown.Fields)
        if (Value.Field == Field)
            return Value.Text;
    return std::nullopt;
}

// The edits that make File's fields those of Row; fields that already hold the value
// stay untouched, so that a round trip changes nothing.
tag::TTagRequest RowEdits(const TTagShown& Now, const std::vector<std::string>& Columns,
                          const std::vector<std::string>& Row)
{
    tag::TTagRequest Request;
    for (std::size_t I = 1; I < Columns.size() && I < Row.size(); ++I) {
        if (Columns[I] == Md5Column)
            continue;
        const std::optional<std::string> Was = ValueOf(Now, Columns[I]);
        if (Was.value_or("") == Row[I])
            continue;
        if (Row[I].empty())
            Request.Edits.push_back({Columns[I], std::nullopt});
        else
            Request.Edits.push_back({Columns[I], Row[I]});
    }
    return Request;
}

// The guidelines want one OriginatorReference a recording: a row that sets one an
// earlier row sets is worth a warning, though both are applied.
void WarnOnRepeatedReferences(const std::string& CsvName, const std::vector<std::vector<std::string>>& Records,
                              std::ostream& Err)
{
    const std::vector<std::string>& Columns = Records.front();
    const auto Column = std::find(Columns.begin(), Columns.end(), "bext.OriginatorReference");
    if (Column == Columns.end())
        return;
    const std::size_t At = static_cast<std::size_t>(Column - Columns.begin());
    std::map<std::string, std::size_t> First;  // reference: the row that sets it first
    for (std::size_t Row = 1; Row < Records.size(); ++Row) {
        const std::vector<std::string>& Record = Records[Row];
        if (Record.empty() || Record.front().empty() || At >= Record.size() || Record[At].empty())
            continue;
        const auto [Seen, New] = First.try_emplace(Record[At], Row);
        if (!New)
            Warning(Err, Escaped(CsvName) + ": row " + std::to_string(Row + 1) + " (" + Escaped(Record.front()) +
                             ") sets bext.OriginatorReference " + Quoted(Record[At]) + " as row " +
                             std::to_string(Seen->second + 1) + " (" + Escaped(Records[Seen->second].front()) +
                             ") does");
    }
}

}  // namespace

int ExportCsv(const std::vector<std::string>& Files, const std::string& CsvName, std::ostream& Err)
{
    std::vector<TTagShown> Shown;
    std::vector<std::string> Columns{std::string(FileColumn)};
    for (const std::string& Field : tag::BextFieldNames())
        Columns.push_back(Field);
    int Exit = 0;
    for (const std::string& File : Files) {
        Shown.push_back(ShowFile(File));
        if (!Shown.back().Error.empty()) {
            Error(Err, Escaped(Shown.back().Error));
            Exit = std::max(Exit, Shown.back().Exit);
            Shown.pop_back();
            continue;
        }
        // INFO columns in the order they are first met.
        for (const tag::TFieldValue& Value : Shown.back().Fields)
            if (Value.Field.starts_with("INFO.") &&
                std::find(Columns.begin(), Columns.end(), Value.Field) == Columns.end())
                Columns.push_back(Value.Field);
    }
    Columns.push_back(std::string(Md5Column));
    std::string Text = report::CsvRecord(Columns);
    for (const TTagShown& S : Shown) {
        std::vector<std::string> Row{S.File};
        for (std::size_t I = 1; I + 1 < Columns.size(); ++I)
            Row.push_back(ValueOf(S, Columns[I]).value_or(""));
        Row.push_back(S.Md5.value_or(""));
        Text += report::CsvRecord(Row);
    }
    std::ofstream Out(CsvName, std::ios::binary | std::ios::trunc);
    Out << Text;
    Out.close();
    if (!Out) {
        Error(Err, "tag: cannot write " + Quoted(CsvName));
        return ExitCantCreate;
    }
    return Exit;
}

int ImportCsv(const std::string& CsvName, bool Dry, bool WriteUndo, bool Json, std::ostream& Out, std::ostream& Err)
{
    std::ifstream In(CsvName, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    if (!In) {
        Error(Err, "tag: cannot read " + Quoted(CsvName));
        return ExitNoInput;
    }
    std::string Problem;
    const auto Records = report::ParseCsv(Text.str(), Problem);
    if (Problem.empty() && (Records.empty() || Records.front().empty() || Records.front().front() != FileColumn))
        Problem = "the first row must name the columns, \"file\" first";
    const std::vector<std::string> BextNames = tag::BextFieldNames();
    for (std::size_t I = 1; Problem.empty() && I < Records.front().size(); ++I) {
        const std::string& Column = Records.front()[I];
        const bool Known = Column == Md5Column || (Column.starts_with("INFO.") && Column.size() == 9) ||
                           std::find(BextNames.begin(), BextNames.end(), Column) != BextNames.end();
        if (!Known)
            Problem = "unknown column \"" + Column + "\"";
    }
    if (!Problem.empty()) {
        Error(Err, "tag: " + Escaped(CsvName) + ": " + Escaped(Problem));
        return 1;
    }
    WarnOnRepeatedReferences(CsvName, Records, Err);
    int Exit = 0;
    for (std::size_t Row = 1; Row < Records.size(); ++Row) {
        const std::vector<std::string>& Record = Records[Row];
        if (Record.empty() || Record.front().empty())
            continue;
        const TTagShown Now = ShowFile(Record.front());
        TTagReport R;
        if (!Now.Error.empty()) {
            R.File = Record.front();
            R.Error = Now.Error;
            R.Exit = Now.Exit;
            Error(Err, Escaped(R.Error));
        } else {
            R = EditFile(Record.front(), "", RowEdits(Now, Records.front(), Record), Dry, false, WriteUndo);
            if (!R.Error.empty())
                Error(Err, Escaped(R.Error));
        }
        if (Json) {
            Out << ReportJson(R).dump() << "\n";
        } else if (R.Error.empty()) {
            Out << Escaped(R.File) << ":\n";
            WriteReportText(R, Out, Err);
        }
        Exit = std::max(Exit, R.Exit);
    }
    return Exit;
}

}  // namespace wavpeek::cli
