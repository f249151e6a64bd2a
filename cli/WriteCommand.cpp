#include "Commands.h"

namespace wavpeek::cli {

int RunWrite(const std::vector<std::string>&, std::ostream&, std::ostream& Err)
{
    Err << "wavpeek-cli: write is not built yet\n";
    return ExitUsage;
}

}  // namespace wavpeek::cli
