#pragma once

// The steps of a tag plan: the new chunks, where they go, and the proof.

#include "Tag.h"

#include <optional>
#include <string>

namespace wavpeek::tag {

// A chunk written anew: in the place of one the file has, or appended after the last.
struct TReplacement {
    std::string Id;
    std::optional<std::uint64_t> At;  // the chunk it replaces; none: appended
    std::uint64_t OldLength = 0;
    TBytes New;  // the whole chunk; empty: removed
};

// The chunks Request rewrites, with its changes, warnings and digest in Plan; none,
// with Plan refused, when a value cannot be stored exactly.
std::vector<TReplacement> BuildEdits(const check::TByteSource& Source, int Fd, const check::TCheckResult& Result,
                                     const TTagRequest& Request, TTagPlan& Plan);

// Plan's layout: each replacement in place where the bytes allow, else moving what
// follows; the RIFF size patched when the length changes.
void Place(const check::TByteSource& Source, const check::TCheckResult& Result,
           const std::vector<TReplacement>& Replacements, TTagPlan& Plan);

// Refuses Plan unless its result checks clean, keeps the data where it was, and reads
// back every value asked for.
void Prove(const check::TByteSource& Source, const check::TCheckResult& Before, const TTagRequest& Request,
           TTagPlan& Plan);

}  // namespace wavpeek::tag
