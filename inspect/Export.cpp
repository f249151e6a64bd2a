#include "Export.h"

#include "CheckRender.h"
#include "Commands.h"

namespace wavpeek::inspect {

namespace {

int RunCheck(std::vector<std::string> Args, const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err)
{
    Args.insert(Args.begin(), "check");
    Args.push_back("--");
    for (const TFileRow& R : Rows)
        Args.push_back(R.Path);
    return cli::Run(Args, Out, Err);
}

}  // namespace

int WriteCheckCsv(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err)
{
    // The command wants a FILE; an empty table is the header alone.
    if (Rows.empty()) {
        Out << cli::CheckCsvHead(false);
        return 0;
    }
    return RunCheck({"--csv"}, Rows, Out, Err);
}

int WriteJsonLines(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err)
{
    if (Rows.empty())
        return 0;
    return RunCheck({"--json"}, Rows, Out, Err);
}

int WriteTextReport(const std::string& Path, std::ostream& Out, std::ostream& Err)
{
    return cli::Run({"check", "--", Path}, Out, Err);
}

}  // namespace wavpeek::inspect
