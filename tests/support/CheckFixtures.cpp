#include "Fixtures.h"

namespace wavpeek::test {

std::vector<TNamedFile> CheckFixtures()
{
    return {};
}

}  // namespace wavpeek::test
