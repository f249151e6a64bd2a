#pragma once

// The evidence --reconstruct goes by: what the file's own chunks, a sibling file and the
// user say of the format, and the rebuilds planned from it.

#include "PlanPass.h"

#include <optional>
#include <string>
#include <vector>

namespace wavpeek::repair {

// One thing that tells the format; a field it does not tell is 0.
struct TFormatSource {
    std::string Key;   // as TEvidence::Kind
    std::string Name;  // as a message names it: "bext's coding history"
    TGivenFormat Format;
};

// Every source of the format there is for the file R: bext's coding history and iXML,
// and with Reconstruct enabled --like and --format.
std::vector<TFormatSource> FormatSources(const TCheckResult& R, const TReconstruct& Reconstruct);

// What the sources tell together: the format (none when they disagree or leave a field
// untold), the evidence, and a refusal when they disagree; About is "zeroed" or "missing".
struct TFormatFound {
    std::optional<TGivenFormat> Format;
    TGivenFormat Told{0, 0, 0, 0};  // the fields the sources tell, 0 for one untold
    std::vector<TEvidence> Evidence;
    std::optional<TRefusal> Disagreement;
};
TFormatFound FindFormat(const std::vector<TFormatSource>& Sources, std::uint64_t At, const std::string& About);

// "pcm,48000,24,2"; "?" for a field untold.
std::string Describe(const TGivenFormat& F);
bool Plausible(const TGivenFormat& F);
// The 16 bytes of the basic "fmt " fields for F.
TBytes FormatBytes(const TGivenFormat& F);

// The input's offset of the repaired file's byte at Offset under Layout; a byte of
// repair's own has the offset where it goes in.
std::uint64_t InputOffset(const TLayout& Layout, std::uint64_t Offset);

// Where the metadata ends: the whole chunks that chain from the head, Next set to the
// index of the first chunk after them.
std::uint64_t MetadataEnd(const TCheckResult& R, std::size_t& Next);

// Each of these is the rebuild of what the file lost, planned over the input but not yet
// sized or proven: with Reconstruct enabled, the plan or the refusal that names what is
// missing or disagrees; without it, the refusal that names the evidence --reconstruct
// would use. None when the file did not lose it.
std::optional<TPlan> PlanRebuiltFormat(const TCheckResult& R, const TReconstruct& Reconstruct);
std::optional<TPlan> PlanDataHeader(const TCheckResult& R, const TByteSource& In, const TReconstruct& Reconstruct);
std::optional<TPlan> PlanZeroedHead(const TCheckResult& R, const TByteSource& In, const TReconstruct& Reconstruct);

}  // namespace wavpeek::repair
