#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace wavpeek::test {

struct TNamedFile {
    std::string Name;  // letters, digits and underscores
    TBytes Bytes;
};

// The crafted files of the reader's tests, also the seeds of the fuzz corpus.
std::vector<TNamedFile> ReaderFixtures();
// The crafted files of the check command's tests, likewise.
std::vector<TNamedFile> CheckFixtures();

}  // namespace wavpeek::test
