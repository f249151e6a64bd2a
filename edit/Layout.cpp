/*
 * Turns edits into pieces laid end to end, each a stretch of the input or the command's own bytes,
 * so each piece starts where the one before ends. Copy and Put add pieces and merge with the last
 * one where they can. Put never adds empty bytes, so an empty Own marks an input stretch.
 * TLayoutSource reads the changed file through these pieces.
 */
#include "Layout.h"

#include <algorithm>
#include <cstring>

namespace wavpeek::edit {

void TEdits::Insert(std::uint64_t At, const TBytes& Bytes)
{
    // Operator[] makes an empty entry on first use, so inserts at one offset join in call order.
    TBytes& Going = Inserts[At];
    Going.insert(Going.end(), Bytes.begin(), Bytes.end());
}

// Example: 10 input bytes, insert AB at 4, patch 2 bytes at 6, drop 9. This gives input 0–3, AB,
// input 4–5, the patch, input 8, and no tail, for 11 bytes in all.
TLayout::TLayout(const TEdits& Edits, std::uint64_t InputLength)
{
    // Every offset where something happens, in order; at one offset the new bytes go in
    // before the input's byte there is replaced or left out.
    std::set<std::uint64_t> Stops;
    for (const auto& Edit : Edits.Inserts)
        Stops.insert(Edit.first);
    for (const auto& Edit : Edits.Patches)
        Stops.insert(Edit.first);
    Stops.insert(Edits.Drops.begin(), Edits.Drops.end());
    std::uint64_t Pos = 0;
    for (const std::uint64_t Stop : Stops) {
        // A stop inside a patch already made is part of it.
        if (Stop < Pos)
            continue;
        Copy(Pos, Stop - Pos);
        Pos = Stop;
        if (const auto In = Edits.Inserts.find(Stop); In != Edits.Inserts.end())
            Put(In->second);
        // A patch wins over a drop at the same offset, since the drop is only looked at otherwise.
        if (const auto Patch = Edits.Patches.find(Stop); Patch != Edits.Patches.end()) {
            Put(Patch->second);
            Pos = Stop + Patch->second.size();
        } else if (Edits.Drops.count(Stop) != 0) {
            Pos = Stop + 1;
        }
    }
    if (Pos < InputLength)
        Copy(Pos, InputLength - Pos);
}

void TLayout::Copy(std::uint64_t From, std::uint64_t Length)
{
    if (Length == 0)
        return;
    // An input stretch that continues the last one exactly extends it instead of adding a piece.
    if (!List.empty() && List.back().Own.empty() && List.back().From + List.back().Length == From) {
        List.back().Length += Length;
        return;
    }
    List.push_back({this->Length(), Length, From, {}});
}

void TLayout::Put(const TBytes& Bytes)
{
    if (Bytes.empty())
        return;
    if (!List.empty() && !List.back().Own.empty()) {
        TBytes& Own = List.back().Own;
        Own.insert(Own.end(), Bytes.begin(), Bytes.end());
        List.back().Length = Own.size();
        return;
    }
    List.push_back({this->Length(), Bytes.size(), 0, Bytes});
}

bool TLayout::KeepsPlaces(std::uint64_t InputLength) const
{
    // Example: a 2-byte patch at 6 in 10 bytes gives input 0–5 at 0, the own bytes, then input 8–9
    // at 8, so it holds. An insert or drop shifts later stretches or the length.
    return Length() == InputLength && std::all_of(List.begin(), List.end(), [](const TPiece& Piece) {
               return !Piece.Own.empty() || Piece.At == Piece.From;
           });
}

std::optional<std::uint64_t> TLayout::Moved(std::uint64_t Offset) const
{
    // Only input stretches match, so patched or dropped bytes give none. The scan is linear.
    for (const TPiece& Piece : List)
        if (Piece.Own.empty() && Offset >= Piece.From && Offset - Piece.From < Piece.Length)
            return Piece.At + (Offset - Piece.From);
    return std::nullopt;
}

TLayout TLayout::Over(const TLayout& Base) const
{
    TLayout Out;
    for (const TPiece& Piece : List) {
        if (!Piece.Own.empty()) {
            Out.Put(Piece.Own);
            continue;
        }
        // From and To are offsets in Base's output. Each Base piece overlapping them contributes
        // the overlap, mapped back to Base's input or sliced from its own bytes, in order.
        const std::uint64_t From = Piece.From, To = Piece.From + Piece.Length;
        for (const TPiece& Under : Base.List) {
            const std::uint64_t Start = std::max(From, Under.At), End = std::min(To, Under.At + Under.Length);
            if (Start >= End)
                continue;
            if (Under.Own.empty())
                Out.Copy(Under.From + (Start - Under.At), End - Start);
            else
                Out.Put(TBytes(Under.Own.begin() + static_cast<std::ptrdiff_t>(Start - Under.At),
                               Under.Own.begin() + static_cast<std::ptrdiff_t>(End - Under.At)));
        }
    }
    return Out;
}

std::vector<TPiece>::const_iterator TLayoutSource::PieceAt(std::uint64_t Offset) const
{
    const std::vector<TPiece>& List = Layout.Pieces();
    // Pieces are contiguous, so their ends ascend. An Offset at or past Length gives end().
    return std::upper_bound(List.begin(), List.end(), Offset,
                            [](std::uint64_t Value, const TPiece& Piece) { return Value < Piece.At + Piece.Length; });
}

void TLayoutSource::ReadAt(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const
{
    if (Count == 0)
        return;
    // Zeroed first, so any part past the layout's end reads as zeros.
    std::memset(Buffer, 0, Count);
    for (auto Piece = PieceAt(Offset); Count != 0 && Piece != Layout.Pieces().end(); ++Piece) {
        const std::uint64_t Skip = Offset - Piece->At;
        const std::size_t Take = static_cast<std::size_t>(std::min<std::uint64_t>(Count, Piece->Length - Skip));
        if (Piece->Own.empty())
            Input.ReadAt(Piece->From + Skip, Buffer, Take);
        else
            std::memcpy(Buffer, Piece->Own.data() + Skip, Take);
        Buffer += Take;
        Offset += Take;
        Count -= Take;
    }
}

std::uint64_t TLayoutSource::FindNonZero(std::uint64_t From, std::uint64_t To) const
{
    for (auto Piece = PieceAt(From); From < To && Piece != Layout.Pieces().end(); ++Piece) {
        const std::uint64_t Skip = From - Piece->At;
        const std::uint64_t End = std::min(To, Piece->At + Piece->Length);
        if (Piece->Own.empty()) {
            // The input's own search, which knows its holes.
            const std::uint64_t Found = Input.FindNonZero(Piece->From + Skip, Piece->From + (End - Piece->At));
            // Found is the end when no nonzero byte is there; otherwise it maps back to an output
            // offset.
            if (Found < Piece->From + (End - Piece->At))
                return Piece->At + (Found - Piece->From);
        } else {
            for (std::uint64_t I = Skip; Piece->At + I < End; ++I)
                if (Piece->Own[I] != 0)
                    return Piece->At + I;
        }
        From = End;
    }
    return To;
}

}  // namespace wavpeek::edit
