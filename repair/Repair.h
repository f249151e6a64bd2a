#pragma once

// "wavpeek-cli repair": what to change in a damaged file, found by the same lenient walk
// as "check", and the two ways of changing it: a few header bytes in place, or a
// repaired copy made inside the kernel.

#include "Layout.h"
#include "WavCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavpeek::repair {

// A field's value as the output shows it: a number, or text (an identifier, a byte).
struct TValue {
    std::optional<std::uint64_t> Number;
    std::string Text;  // when not a number; empty for none (bytes that go in had none)
};

// Set: a field's bytes replaced by as many others. Insert and Remove move what follows.
enum class TAction { Set, Insert, Remove };

struct TChange {
    std::uint64_t Offset = 0;  // in the input: the field's, or where the new bytes go in
    TAction Action = TAction::Set;
    std::string Field;         // a stable key, e.g. "riff_size"
    std::string Name;          // as the text names it, e.g. "RIFF size"; raw identifier bytes
    TValue Old, New;           // Old is none for Insert, New none for Remove
    std::string Reason;        // raw identifier bytes: escape before showing
};

// Why nothing may be changed: check's diagnostic, or repair's own finding.
struct TRefusal {
    std::string Code;
    std::uint64_t Offset = 0;
    std::string Message;  // raw identifier bytes: escape before showing
};

struct TPlan {
    std::vector<TChange> Changes;  // in the order of their offsets
    std::vector<std::string> Notes;
    std::vector<TRefusal> Refusals;  // when any, there are no changes
    TLayout Layout;                  // the repaired file
    bool InPlace = false;            // every change keeps each byte of the input in its place

    bool Refused() const { return !Refusals.empty(); }
};

// Checks Input and plans its repair. Every plan is proven before it is returned: the
// check of the repaired file finds no error, and planning again on it changes nothing;
// a plan that fails either is refused. Throws what Input's reads throw.
TPlan PlanRepair(const check::TByteSource& Input);

// A stretch of the input that an in-place repair rewrites.
struct TPatch {
    std::uint64_t Offset = 0;
    TBytes Old, New;
};

// The stretches Plan rewrites in place, close ones joined, with their bytes as they are
// now. Plan.InPlace must hold.
std::vector<TPatch> Patches(const TPlan& Plan, const check::TByteSource& Input);

// Writes the patches into the file open for writing on Fd, which the caller holds, with
// the terminating signals held off until they are all in and flushed. Throws EWriteError
// with the system's code when one fails, after putting back what was written.
void PatchInPlace(int Fd, const std::vector<TPatch>& Patches);

// Writes the repaired file into Out (empty, open for writing): the input's stretches
// copied from In inside the kernel, holes kept, repair's own bytes written. Throws
// EReadError when In ends early or cannot be read, EWriteError when Out cannot be written.
void WriteCopy(int In, const TLayout& Layout, int Out);

// A shell script that writes the old bytes back into the file named FileName, which it
// finds beside itself unless given another name as its argument.
std::string UndoScript(const std::string& FileName, const std::vector<TPatch>& Patches);

}  // namespace wavpeek::repair
