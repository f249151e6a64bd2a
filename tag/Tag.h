#pragma once

// "wavpeek-cli tag": the broadcast metadata and the digest of a recording, read through
// check's walk and written without touching a sample byte by edit's run: in place where
// the bytes allow, else as a copy.

#include "Edit.h"
#include "WavCheck.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wavpeek::tag {

using edit::TBytes;

// One field to set, or to clear when Value is none: "bext.Description", "INFO.INAM", ...
struct TFieldEdit {
    std::string Field;
    std::optional<std::string> Value;
};

// Told how many of Total bytes are hashed, after each block read and once at the end.
using TDigestProgress = std::function<void(std::uint64_t Done, std::uint64_t Total)>;

struct TTagRequest {
    std::vector<TFieldEdit> Edits;
    bool EmbedMd5 = false;
    bool Force = false;        // replace a stated digest rather than verify it
    TDigestProgress Progress;  // none: the hashing goes unseen
};

// A field's value as the file holds it: the bytes of a text, or a number's text.
struct TFieldValue {
    std::string Field;
    std::uint64_t Offset = 0;  // of its bytes in the file
    std::string Text;
};

// The fields of Result's first "bext" and "LIST" "INFO" as the file holds them, uncut,
// in the order of the table and of the list. Throws what Source's reads throw.
std::vector<TFieldValue> ReadFields(const check::TByteSource& Source, const check::TCheckResult& Result);

// The fields "bext." takes, in the order of the chunk.
std::vector<std::string> BextFieldNames();

// A change as the output shows it.
struct TTagChange {
    std::uint64_t Offset = 0;  // in the input; for what is appended, the input's length
    std::string Field;
    std::optional<std::string> Old, New;  // none: absent before, or removed
    bool Text = true;                     // a text the output quotes; else a number or a sentence of its own
};

// Whether Field holds text, shown in quotes; numbers, the UMID's hex and the loudness
// values are not.
bool IsTextField(const std::string& Field);

enum class TDigest { None, Embedded, Verified, Mismatch, Replaced };

struct TTagPlan {
    std::vector<TTagChange> Changes;
    std::vector<std::string> Warnings;  // recommendations a value does not follow
    std::string Refusal;                // why nothing may be changed; empty when it may
    TDigest Digest = TDigest::None;
    std::optional<std::array<std::uint8_t, 16>> Stated, Computed;
    edit::TLayout Layout;
    bool InPlace = false;  // every input byte keeps its place; what grows is appended

    bool Refused() const { return !Refusal.empty(); }
};

// The MD5 of Length bytes of the open file Fd from Offset, read in large sequential
// blocks, telling Progress as it goes. Throws EReadError.
std::array<std::uint8_t, 16> DigestOf(int Fd, std::uint64_t Offset, std::uint64_t Length,
                                      const TDigestProgress& Progress = {});

// Plans Request on Source (the open file Fd, for the digest): the new bytes, where they
// go, proven by checking the result. Throws what the reads throw.
TTagPlan PlanTag(const check::TByteSource& Source, int Fd, const TTagRequest& Request);

// What a tag edit came to, and how it was written (edit::TOutcome).
struct TTagOutcome : edit::TOutcome {
    TTagPlan Plan;
};

// Tags Target.File in place or into Target.Output through edit's run: patched in place
// under this process's hold when the plan keeps every byte in its place, with the
// replaced bytes in an undo script beside it; else a copy renamed over it; to OUT, an
// exact copy when nothing changes. Throws as edit::Run.
TTagOutcome Tag(const edit::TTarget& Target, const TTagRequest& Request);

}  // namespace wavpeek::tag
