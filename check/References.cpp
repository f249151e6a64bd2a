/*
 * Spots an OriginatorReference that repeats across the files of one run. OriginatorReference takes
 * the decoded field of the first "bext" chunk together with its file offset. TReferencesSeen::Add
 * remembers the first file for each reference text and adds a warning to any later result that
 * carries the same text.
 */
#include "References.h"

#include <algorithm>

namespace wavpeek::check {

TReference OriginatorReference(const TCheckResult& Result)
{
    const auto Bext = std::find_if(Result.Chunks.begin(), Result.Chunks.end(),
                                   [](const TChunk& C) { return C.Id == FourCC("bext"); });
    if (Bext == Result.Chunks.end())
        return {};
    const auto* Fields = std::get_if<TBext>(&Bext->Fields);
    // A "bext" that was not decoded into its fields yields no reference either.
    if (Fields == nullptr)
        return {};
    // The field's 32 bytes follow the description's 256 and the originator's 32.
    return {Fields->OriginatorReference.Bytes, Bext->Offset + 8 + 288};
}

void TReferencesSeen::Add(const std::string& File, TCheckResult& Result)
{
    const TReference Reference = OriginatorReference(Result);
    // Empty references are never recorded, so files without one never clash.
    if (Reference.Text.empty())
        return;
    // try_emplace keeps the first file for a text; on a repeat it finds that entry, and New is
    // false.
    const auto [Seen, New] = First.try_emplace(Reference.Text, File);
    if (New)
        return;
    // The warning is appended to Result directly rather than through Diagnose, so the warning
    // count is raised by hand next.
    Result.Diagnostics.push_back(
        {TSeverity::Warning,
         TCode::FadgiReferenceRepeated,
         Reference.Offset,
         "the OriginatorReference \"" + Reference.Text + "\" is also that of " + Seen->second + ", earlier in this run",
         {}});
    ++Result.Warnings;
}

}  // namespace wavpeek::check
