#pragma once

// The state of one planning pass, shared by the files that plan each kind of change.

#include "Planner.h"

#include "Diagnostics.h"
#include "FormatTags.h"
#include "Hex.h"
#include "LittleEndian.h"
#include "SizeRules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavpeek::repair {

using namespace wavpeek::check;

inline TValue Number(std::uint64_t Value)
{
    return {Value, {}};
}

inline TValue Text(std::string Value)
{
    return {std::nullopt, std::move(Value)};
}

// What the format's frames are made of, for the counts a repair writes.
struct TFrames {
    std::uint16_t Tag = 0;
    std::uint32_t Align = 0;
    std::uint32_t BlockSamples = 0;  // for a block-coded format; 0 otherwise
    bool Linear = false;
    bool Known = false;
};

// One planning pass over one check result; its parts are defined by what they repair.
class TPlanner {
public:
    TPlanner(const TCheckResult& R, const TByteSource& In, std::optional<std::uint64_t> DataSize, bool CutChunks);

    TPlan Run();

private:
    void Refuse(TRefusal Why) { Plan.Refusals.push_back(std::move(Why)); }
    void Change(TChange C) { Plan.Changes.push_back(std::move(C)); }
    void SetField(std::uint64_t Offset, int Width, std::uint64_t Old, std::uint64_t New, std::string Field,
                  std::string Name, std::string Reason);
    void PutU32(std::uint8_t* P, std::uint32_t V) const { R.Kind == TKind::Rifx ? PutU32Be(P, V) : PutU32Le(P, V); }

    bool RefuseOnDiagnoses();
    std::int64_t FixLevel(const std::vector<TChunk>& Chunks);
    void FixData();
    void FixFact();
    void FixRiffSize();
    void ConvertToRf64(std::uint64_t Length);
    std::uint64_t SampleCount() const;

    const TCheckResult& R;
    const TByteSource& In;
    const std::optional<std::uint64_t> WrappedSize;
    const bool CutChunks;
    const TChunk* Cut = nullptr;  // the chunk after the data that the file ends inside
    std::uint64_t Kept = 0;       // the bytes of the input the repaired file keeps
    const TFrames Frames;
    TPlan Plan;
    TEdits Edits;
    const TChunk* Data = nullptr;      // the first "data" chunk, at the top level
    std::uint64_t DataSize = 0;        // as repaired
    std::uint64_t StoredDataSize = 0;  // as the file gives it, "ds64" included
    bool DataChanged = false;
    std::optional<std::uint64_t> FactLength;  // as repaired
};

}  // namespace wavpeek::repair
