#include "Fixtures.h"

namespace wavpeek::test {

std::vector<TNamedFile> ReaderFixtures()
{
    return {};
}

}  // namespace wavpeek::test
