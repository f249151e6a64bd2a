#pragma once

// The fields "tag" edits: where each stands in its chunk, and how a value the user
// gives becomes its bytes.

#include "Tag.h"

#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::tag {

// The fixed fields of "bext", before the coding history.
inline constexpr std::size_t BextFixed = 602;
inline constexpr std::size_t BextVersionAt = 346;
using check::LoudnessUnset;

enum class TFieldKind { Text, Date, Time, Number, Umid, Loudness, History };

struct TBextField {
    std::string_view Name;  // after "bext."
    std::size_t At;         // in the body
    std::size_t Width;      // for the coding history: none, it runs to the end
    TFieldKind Kind;
    std::uint16_t Version;  // the version the field needs
};

const std::vector<TBextField>& BextFields();
const TBextField* FindBextField(std::string_view Name);

// The field's value as Body holds it; Body is at least BextFixed bytes.
std::string BextFieldText(const TBextField& Field, const TBytes& Body);

// The bytes Value becomes in Field, Width of them (the coding history: as many as it
// has); none, with the reason in Refusal, when the value cannot be stored exactly.
// Recommendations it does not follow go to Warnings.
std::optional<TBytes> EncodeBext(const TBextField& Field, const std::string& Value, std::string& Refusal,
                                 std::vector<std::string>& Warnings);

// Refuses an INFO identifier that is not four printable ASCII characters, and a value
// that a NUL byte would cut; empty when both may be stored.
std::string InfoRefusal(std::string_view Id, const std::string& Value);

}  // namespace wavpeek::tag
