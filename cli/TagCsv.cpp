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

// The header names of the first column and the last column in the program's own table.
constexpr std::string_view FileColumn = "file", Md5Column = "MD5";

std::optional<std::string> ValueOf(const TTagShown& Shown, const std::string& Field)
{
    // Returns the first field with this name. An absent field gives nullopt, which callers can
    // tell apart from an empty value.
    for (const tag::TFieldValue& Value : Shown.Fields)
        if (Value.Field == Field)
            return Value.Text;
    return std::nullopt;
}

// The core table of the archive tools: their header, word for word. Two columns are
// derived from others and are not read back.
constexpr std::string_view CoreColumns[] = {"FileName",
                                            "Description",
                                            "Originator",
                                            "OriginatorReference",
                                            "OriginationDate",
                                            "OriginationTime",
                                            "TimeReference (translated)",
                                            "TimeReference",
                                            "BextVersion",
                                            "UMID",
                                            "LoudnessValue",
                                            "LoudnessRange",
                                            "MaxTruePeakLevel",
                                            "MaxMomentaryLoudness",
                                            "MaxShortTermLoudness",
                                            "CodingHistory",
                                            "IARL",
                                            "IART",
                                            "ICMS",
                                            "ICMT",
                                            "ICOP",
                                            "ICRD",
                                            "IDIT",
                                            "IENG",
                                            "IGNR",
                                            "IKEY",
                                            "IMED",
                                            "INAM",
                                            "IPRD",
                                            "ISBJ",
                                            "ISFT",
                                            "ISRC",
                                            "ISRF",
                                            "ITCH"};
constexpr std::string_view CoreFile = "FileName", CoreClock = "TimeReference (translated)", CoreVersion = "BextVersion";

// Our name of a core column: "bext.X" or "INFO.X"; empty for a derived one.
std::string CoreField(const std::string& Column)
{
    // "BextVersion" and "TimeReference (translated)" map to an empty name, which RowEdits and the
    // import's column check skip. "FileName" maps to "file". "Description" becomes
    // "bext.Description" when the table has it, "IART" becomes "INFO.IART", and anything else is
    // returned unchanged, so the import check rejects it.
    if (Column == CoreClock || Column == CoreVersion)
        return "";
    if (Column == CoreFile)
        return std::string(FileColumn);
    const std::vector<std::string> Bext = tag::BextFieldNames();
    if (std::find(Bext.begin(), Bext.end(), "bext." + Column) != Bext.end())
        return "bext." + Column;
    return Column.size() == 4 ? "INFO." + Column : Column;
}

// Line ends as Text has them, each made LF (to the core table) or CR LF (as EBU R 98
// wants them in the chunk).
std::string LineEnds(const std::string& Text, bool CrLf)
{
    // The CR of each CR LF is dropped, and each LF then gets a CR in front only when CrLf is set.
    // So "a\r\nb\n" becomes "a\nb\n", or "a\r\nb\r\n" with CrLf. A lone CR is kept.
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')
            continue;
        if (Text[I] == '\n' && CrLf)
            Out += '\r';
        Out += Text[I];
    }
    return Out;
}

// The archive tools' core table made ours: its columns named as ours, the derived
// ones nameless (skipped), the coding history's LF line ends made CR LF.
void FromCore(std::vector<std::vector<std::string>>& Records)
{
    // The header is renamed in place, so the later check finds "file" in the first column.
    std::vector<std::string>& Columns = Records.front();
    for (std::string& Column : Columns)
        Column = CoreField(Column);
    const auto History = std::find(Columns.begin(), Columns.end(), "bext.CodingHistory");
    if (History == Columns.end())
        return;
    const std::size_t At = static_cast<std::size_t>(History - Columns.begin());
    // A row shorter than the header has no coding history cell and is left alone.
    for (std::size_t Row = 1; Row < Records.size(); ++Row)
        if (At < Records[Row].size())
            Records[Row][At] = LineEnds(Records[Row][At], true);
}

// A record of the core table: LF ends it, as the archive tools write it.
std::string CoreRecord(const std::vector<std::string>& Fields)
{
    // CsvRecord ends a record with two characters; they are cut off and replaced by LF.
    std::string Line = report::CsvRecord(Fields);
    Line.erase(Line.size() - 2);
    return Line + "\n";
}

std::string CoreTable(const std::vector<TTagShown>& Shown)
{
    // The header is the fixed core list, written as it stands.
    std::string Text = CoreRecord(std::vector<std::string>(std::begin(CoreColumns), std::end(CoreColumns)));
    for (const TTagShown& S : Shown) {
        std::vector<std::string> Row{S.File};
        // Starts at 1 because column 0 is the file name, already in Row.
        for (std::size_t I = 1; I < std::size(CoreColumns); ++I) {
            const std::string Column(CoreColumns[I]);
            if (Column == CoreVersion)
                Row.push_back(S.BextVersion ? std::to_string(*S.BextVersion) : "");
            else if (Column == CoreClock)
                Row.push_back("");  // derived: the archive tools work it out themselves
            else
                Row.push_back(LineEnds(ValueOf(S, CoreField(Column)).value_or(""), false));
        }
        Text += CoreRecord(Row);
    }
    return Text;
}

// The edits that make File's fields those of Row; fields that already hold the value
// stay untouched, so that a round trip changes nothing.
tag::TTagRequest RowEdits(const TTagShown& Now, const std::vector<std::string>& Columns,
                          const std::vector<std::string>& Row)
{
    tag::TTagRequest Request;
    // Starts at column 1, past the file column. Cells beyond the shorter of the header and the row
    // are not read.
    for (std::size_t I = 1; I < Columns.size() && I < Row.size(); ++I) {
        if (Columns[I] == Md5Column || Columns[I].empty())
            continue;
        const std::optional<std::string> Was = ValueOf(Now, Columns[I]);
        // A missing field and an empty cell compare equal, so an empty cell for a missing field
        // makes no edit.
        if (Was.value_or("") == Row[I])
            continue;
        // An empty cell for a field that holds a value removes that field; any other different
        // cell sets it.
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
        // Rows with no file name, no such cell, or an empty reference are neither recorded nor
        // warned about.
        if (Record.empty() || Record.front().empty() || At >= Record.size() || Record[At].empty())
            continue;
        // try_emplace keeps the first row for each reference. Row numbers are shown 1-based with
        // the header counted as row 1, so index 1 prints as row 2.
        const auto [Seen, New] = First.try_emplace(Record[At], Row);
        if (!New)
            Warning(Err, Escaped(CsvName) + ": row " + std::to_string(Row + 1) + " (" + Escaped(Record.front()) +
                             ") sets bext.OriginatorReference " + Quoted(Record[At]) + " as row " +
                             std::to_string(Seen->second + 1) + " (" + Escaped(Records[Seen->second].front()) +
                             ") does");
    }
}

}  // namespace

int ExportCsv(const std::vector<std::string>& Files, const std::string& CsvName, bool Core, std::ostream& Err)
{
    // The columns are the file, every bext name, the INFO fields in the order they are first met
    // across files, and finally MD5.
    std::vector<TTagShown> Shown;
    std::vector<std::string> Columns{std::string(FileColumn)};
    for (const std::string& Field : tag::BextFieldNames())
        Columns.push_back(Field);
    int Exit = 0;
    for (const std::string& File : Files) {
        Shown.push_back(ShowFile(File));
        // A file that cannot be read is reported and dropped from the table; its exit code still
        // counts.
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
    // In core mode CoreTable writes the whole text, and the loop below gets an empty list and adds
    // nothing.
    std::string Text = Core ? CoreTable(Shown) : report::CsvRecord(Columns);
    for (const TTagShown& S : Core ? std::vector<TTagShown>() : Shown) {
        std::vector<std::string> Row{S.File};
        // The bound stops before the last column, MD5, which comes from the file's MD5 chunk
        // rather than from its fields.
        for (std::size_t I = 1; I + 1 < Columns.size(); ++I)
            Row.push_back(ValueOf(S, Columns[I]).value_or(""));
        Row.push_back(S.Md5.value_or(""));
        Text += report::CsvRecord(Row);
    }
    std::ofstream Out(CsvName, std::ios::binary | std::ios::trunc);
    Out << Text;
    // Closing before the check makes a failed final flush count as a write error.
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
    auto Records = report::ParseCsv(Text.str(), Problem);
    // A header that starts with "FileName" is taken as the core table and converted before
    // validation.
    if (Problem.empty() && !Records.empty() && !Records.front().empty() && Records.front().front() == CoreFile)
        FromCore(Records);
    if (Problem.empty() && (Records.empty() || Records.front().empty() || Records.front().front() != FileColumn))
        Problem = "the first row must name the columns, \"file\" (or \"FileName\") first";
    const std::vector<std::string> BextNames = tag::BextFieldNames();
    // Problem is checked first in the loop condition, so Records.front() is never reached on an
    // empty table.
    for (std::size_t I = 1; Problem.empty() && I < Records.front().size(); ++I) {
        const std::string& Column = Records.front()[I];
        const bool Known = Column == Md5Column || Column.empty() ||
                           (Column.starts_with("INFO.") && Column.size() == 9) ||
                           std::find(BextNames.begin(), BextNames.end(), Column) != BextNames.end();
        if (!Known)
            Problem = "unknown column \"" + Column + "\"";
    }
    // Any bad header stops the import before a single file is touched.
    if (!Problem.empty()) {
        Error(Err, "tag: " + Escaped(CsvName) + ": " + Escaped(Problem));
        return 1;
    }
    WarnOnRepeatedReferences(CsvName, Records, Err);
    int Exit = 0;
    for (std::size_t Row = 1; Row < Records.size(); ++Row) {
        const std::vector<std::string>& Record = Records[Row];
        // Rows with no file name are skipped, and so make no report.
        if (Record.empty() || Record.front().empty())
            continue;
        // The current fields are read first so that only the cells that differ become edits.
        const TTagShown Now = ShowFile(Record.front());
        TTagReport R;
        if (!Now.Error.empty()) {
            R.File = Record.front();
            R.Error = Now.Error;
            R.Exit = Now.Exit;
            Error(Err, Escaped(R.Error));
        } else {
            // Each row edits its file in place, without force; the dry-run and undo choices apply
            // to every row.
            R = EditFile(Record.front(), "", RowEdits(Now, Records.front(), Record), Dry, false, WriteUndo);
            if (!R.Error.empty())
                Error(Err, Escaped(R.Error));
        }
        if (Json) {
            Out << ReportJson(R).dump() << "\n";
        } else if (R.Error.empty()) {
            // In text mode each report is headed by its file name, since one import covers many
            // files.
            Out << Escaped(R.File) << ":\n";
            WriteReportText(R, Out, Err);
        }
        Exit = std::max(Exit, R.Exit);
    }
    return Exit;
}

}  // namespace wavpeek::cli
