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
// The crafted files of the check command's tests, likewise; the chunk fixtures among them.
std::vector<TNamedFile> CheckFixtures();
// A good and a bad variant of each chunk the check decodes.
std::vector<TNamedFile> ChunkFixtures();
// A "bext" body with every field set: description "Take 1", originator "wavpeek",
// reference "REF-0001", a time reference of 158760000 samples, a UMID and loudness.
TBytes BextBody(std::uint16_t Version, std::string_view Date = "2024-05-01", std::string_view Time = "12:34:56");

}  // namespace wavpeek::test
