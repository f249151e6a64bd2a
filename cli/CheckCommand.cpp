#include "Commands.h"

namespace wavpeek::cli {

int RunCheck(const std::vector<std::string>&, std::ostream&, std::ostream& Err)
{
    Err << "wavpeek-cli: check is not built yet\n";
    return ExitUsage;
}

}  // namespace wavpeek::cli
