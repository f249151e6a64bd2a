/*
 * Turns the window's rows into the check command's outputs. Each row is handed to the report
 * library as a found path, and the outputs are concatenated in row order while the highest exit
 * status is kept. Each file is read again when exported rather than taken from its row.
 */
#include "Export.h"

#include "CheckRender.h"
#include "FileReport.h"

#include <algorithm>

namespace wavpeek::inspect {

namespace {

// A folder that could not be read is told as the walk told it; a file is checked again,
// as it is now.
collection::TFound Found(const TFileRow& Row)
{
    if (Row.State == TState::UnreadableFolder)
        return {Row.Path, Row.Error, true};
    return {Row.Path, {}, false};
}

int WriteRows(const std::vector<TFileRow>& Rows, const report::TReportOptions& Options, std::ostream& Out,
              std::ostream& Err)
{
    int Exit = 0;
    for (const TFileRow& Row : Rows) {
        // The largest exit status over all rows is returned, so one file that fails to check makes
        // the whole export nonzero.
        const collection::TOutcome Outcome = report::ReportFile(Found(Row), Options);
        Out << Outcome.Out;
        Err << Outcome.Err;
        Exit = std::max(Exit, Outcome.Exit);
    }
    return Exit;
}

}  // namespace

int WriteCheckCsv(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err)
{
    report::TReportOptions Options;
    Options.Csv = true;
    // The head is written even when Rows is empty.
    Out << report::CheckCsvHead(false);
    return WriteRows(Rows, Options, Out, Err);
}

int WriteJsonLines(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err)
{
    report::TReportOptions Options;
    Options.Json = true;
    return WriteRows(Rows, Options, Out, Err);
}

int WriteTextReport(const std::string& Path, std::ostream& Out, std::ostream& Err)
{
    TFileRow Row;
    Row.Path = Path;
    // Default options give the plain text report.
    return WriteRows({Row}, {}, Out, Err);
}

}  // namespace wavpeek::inspect
