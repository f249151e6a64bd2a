#pragma once

// The federal guidelines' OriginatorReference names one recording: across the files of
// one run, a reference met again is a finding on the later file.

#include "WavCheck.h"

#include <string>
#include <unordered_map>

namespace wavpeek::check {

// The first "bext"'s OriginatorReference of Result, and the offset of its field; empty
// when the file has none.
struct TReference {
    std::string Text;
    std::uint64_t Offset = 0;
};
TReference OriginatorReference(const TCheckResult& Result);

// The references of the files checked so far. Fed in the order the output gives the
// files, so that which of two files is "later" never depends on which was read first.
class TReferencesSeen {
public:
    // Warns in Result when its reference is one an earlier file had, naming that file;
    // else remembers it as File's.
    void Add(const std::string& File, TCheckResult& Result);

private:
    std::unordered_map<std::string, std::string> First;  // reference: the file that had it first
};

}  // namespace wavpeek::check
