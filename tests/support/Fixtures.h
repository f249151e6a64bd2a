#pragma once

#include "TestSupport.h"

#include <ostream>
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
// A file of CheckFixtures() by its name; throws when there is none.
const TBytes& CheckFixture(const std::string& Name);

// A crafted file of CheckFixtures() with what check and repair make of it.
struct TFixtureCase {
    std::string Name;
    std::vector<std::string> Codes;    // check's diagnostics as "code@offset", in any order
    bool Error;                        // whether check finds an error
    std::string Outcome;               // repair's plan: "none", "patch", "copy", or the key of its first refusal
    std::vector<std::string> Changes;  // repair's changes as "field@offset", in the plan's order
};
// One row for each file of CheckFixtures().
const std::vector<TFixtureCase>& FixtureCases();
// The fixture's name, for a parameterised test's output.
void PrintTo(const TFixtureCase& Case, std::ostream* Out);

// A "bext" body with every field set: description "Take 1", originator "wavpeek",
// reference "REF-0001", a time reference of 158760000 samples, a UMID and loudness.
TBytes BextBody(std::uint16_t Version, std::string_view Date = "2024-05-01", std::string_view Time = "12:34:56");

}  // namespace wavpeek::test
