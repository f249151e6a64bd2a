#include "Commands.h"

namespace wavpeek::cli {

int RunRead(const std::vector<std::string>&, std::ostream&, std::ostream& Err)
{
    Err << "wavpeek-cli: read is not built yet\n";
    return ExitUsage;
}

}  // namespace wavpeek::cli
