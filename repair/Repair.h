#pragma once

// "wavpeek-cli repair": what to change in a damaged file, found by the same lenient walk
// as "check"; edit/'s run writes it, a few header bytes in place or a repaired copy.

#include "Edit.h"
#include "WavCheck.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wavpeek::repair {

using edit::TBytes;
using edit::TEdits;
using edit::TLayout;
using edit::TLayoutSource;
using edit::TPatch;
using edit::TPiece;
using edit::TSideFile;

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
    std::string Field;   // a stable key, e.g. "riff_size"
    std::string Name;    // as the text names it, e.g. "RIFF size"; raw identifier bytes
    TValue Old, New;     // Old is none for Insert, New none for Remove
    std::string Reason;  // raw identifier bytes: escape before showing
};

// Repair's own reasons to refuse, beside the errors check finds.
enum class TRefusalCode : std::uint8_t {
    TooManyErrors,
    TooManyChunks,
    TooLong,
    TrailingBytes,
    UnknownFormat,
    Unproven,
    Unsettled,
    FormatEvidence,
    FormatNoEvidence,
    FormatDisagrees,
    CutChunk,
    DataHeaderEvidence,
    HeadZeroed,
    LikeUnfit,
    MovesBytes,
};

// Why nothing may be changed: check's diagnostic, or repair's own finding.
struct TRefusal {
    std::variant<check::TCode, TRefusalCode> Code;
    std::uint64_t Offset = 0;
    std::string Message;  // raw identifier bytes: escape before showing
};

// The key the output gives the refusal, e.g. "chunk-overrun" or "trailing-bytes".
std::string_view RefusalKey(const TRefusal& Refusal);

// What a rebuild went by, or would: a source of the format, or a stretch of the input
// and what it is found to be.
struct TEvidence {
    std::string Kind;                // a stable key, e.g. "ixml" or "no-chunk"
    std::string Text;                // what it shows; raw identifier bytes: escape before showing
    std::uint64_t From = 0, To = 0;  // the input's bytes it is about; equal for none
};

struct TPlan {
    std::vector<TChange> Changes;  // in the order of their offsets
    std::vector<TSideFile> SideFiles;
    std::vector<TEvidence> Evidence;  // also when refused: what --reconstruct went by or would
    std::vector<std::string> Notes;
    std::vector<TRefusal> Refusals;  // when any, there are no changes
    TLayout Layout;                  // the repaired file
    bool InPlace = false;            // every change keeps each byte of the input in its place
    bool CopyOnly = false;           // a rebuild moves bytes: --in-place refuses it, -o writes it

    bool Refused() const { return !Refusals.empty(); }
};

// A format given for the samples, as --format KIND,RATE,BITS,CHANNELS gives it.
struct TGivenFormat {
    std::uint16_t Tag = 1;  // PCM, or IEEE float
    std::uint32_t Rate = 0;
    std::uint16_t Bits = 0;
    std::uint16_t Channels = 0;

    bool operator==(const TGivenFormat&) const = default;
};

// "pcm,48000,24,2" or "float,44100,32,1"; none when it is not one.
std::optional<TGivenFormat> ParseGivenFormat(std::string_view Text);

// A sibling file of the same recorder, as --like names it: its format, and where its
// samples start, as evidence for a file that lost them.
struct TReference {
    std::string Name;
    std::string Unfit;  // why it cannot be evidence; empty when it can
    TGivenFormat Format;
    std::vector<std::uint8_t> FmtChunk;  // its "fmt " chunk whole: header, body, pad byte
    std::uint64_t DataBody = 0;          // where its samples start
};

// The check of the file Ref (named Name) as evidence: clean, a "fmt " of PCM or float
// samples repair knows, and a "data" chunk. Throws what Ref's reads throw.
TReference ReadReference(const check::TByteSource& Ref, std::string Name);

// What a repair may rebuild beyond sizes and pad bytes, only when asked: a zeroed or
// missing "fmt " from the evidence (bext's coding history, iXML, a sibling file, a format
// given), a missing "data" header, a zeroed head from a sibling file.
struct TReconstruct {
    bool Enabled = false;
    std::optional<TGivenFormat> Format;
    std::optional<TReference> Like;
    bool KeepPlaces = false;  // --in-place: a rebuild that moves bytes is refused
};

// Checks Input and plans its repair. Every plan is proven before it is returned: the
// check of the repaired file finds no error, and planning again on it changes nothing;
// a plan that fails either is refused. Throws what Input's reads throw.
// With Reconstruct enabled, also what it allows.
TPlan PlanRepair(const check::TByteSource& Input, const TReconstruct& Reconstruct = {});

// What a repair came to, and how it was written (edit::TOutcome).
struct TRepairOutcome : edit::TOutcome {
    TPlan Plan;
};

// Repairs Target.File in place or into Target.Output through edit's run: patched in
// place under this process's hold when every byte keeps its place and no other program
// has it open, with the replaced bytes in an undo script beside it; else a repaired
// copy renamed over it; to OUT, even a file that needs nothing is copied. Throws as
// edit::Run. Accept, when given, sees the plan made under the hold: one it turns down
// is refused, nothing is written, and the outcome holds that plan (a window that showed
// an earlier plan applies that one or none).
TRepairOutcome Repair(const edit::TTarget& Target, const TReconstruct& Reconstruct = {},
                      const std::function<bool(const TPlan& Plan)>& Accept = {});

}  // namespace wavpeek::repair
