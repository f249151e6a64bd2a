#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace wavpeek::test {

struct TNamedFile {
    std::string Name;  // letters, digits and underscores
    TBytes Bytes;
};

// A crafted file with what the reader must make of it.
struct TReaderCase {
    std::string Name;  // letters, digits and underscores
    TBytes Bytes;
    std::uint16_t Status;
    std::vector<std::string> Report;
    bool Warned = false;
    long long DataSize = -1;  // size of the loaded stream; -1 when none is created
};

std::vector<TReaderCase> ReaderCases();

// The crafted files of the reader's tests, also the seeds of the fuzz corpus.
std::vector<TNamedFile> ReaderFixtures();
// The crafted files of the check command's tests, likewise.
std::vector<TNamedFile> CheckFixtures();

}  // namespace wavpeek::test
