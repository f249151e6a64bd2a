#pragma once

// A changed file as pieces: stretches of the input kept as they are, and bytes of the
// command's own (changed header fields, pad bytes, a "ds64" chunk, a new "bext").

#include "WavCheck.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace wavpeek::edit {

using TBytes = std::vector<std::uint8_t>;

// What a command does to the input, at offsets in the input.
struct TEdits {
    std::map<std::uint64_t, TBytes> Patches;  // bytes replaced by as many others
    std::map<std::uint64_t, TBytes> Inserts;  // bytes that go in before the input's byte there
    std::set<std::uint64_t> Drops;            // single bytes left out

    // Adds Bytes after any already going in at At.
    void Insert(std::uint64_t At, const TBytes& Bytes);
    bool Empty() const { return Patches.empty() && Inserts.empty() && Drops.empty(); }
};

struct TPiece {
    std::uint64_t At = 0;  // where it starts in the changed file
    std::uint64_t Length = 0;
    std::uint64_t From = 0;  // for a stretch of the input: where it starts there
    TBytes Own;              // the command's own bytes; empty for a stretch of the input
};

class TLayout {
public:
    TLayout() = default;
    // The input of InputLength bytes with Edits made; patches and drops must not overlap.
    TLayout(const TEdits& Edits, std::uint64_t InputLength);

    const std::vector<TPiece>& Pieces() const { return List; }
    std::uint64_t Length() const { return List.empty() ? 0 : List.back().At + List.back().Length; }
    // Whether every stretch of the input keeps its offset and the length stays the same:
    // the change is then one of a few bytes where they are.
    bool KeepsPlaces(std::uint64_t InputLength) const;
    // The offset in the changed file of the input's byte at Offset; none when it is
    // left out or replaced.
    std::optional<std::uint64_t> Moved(std::uint64_t Offset) const;
    // This layout, made of the output of Base, as a layout of Base's input.
    TLayout Over(const TLayout& Base) const;

private:
    void Copy(std::uint64_t From, std::uint64_t Length);
    void Put(const TBytes& Bytes);

    std::vector<TPiece> List;
};

// The changed file as bytes to check, read through the input's source. Holds both by
// reference.
class TLayoutSource final : public check::TByteSource {
public:
    TLayoutSource(const check::TByteSource& Input, const TLayout& Layout) : Input(Input), Layout(Layout) {}
    std::uint64_t Length() const override { return Layout.Length(); }
    void ReadAt(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) const override;
    std::uint64_t FindNonZero(std::uint64_t From, std::uint64_t To) const override;

private:
    // The first piece that ends after Offset.
    std::vector<TPiece>::const_iterator PieceAt(std::uint64_t Offset) const;

    const check::TByteSource& Input;
    const TLayout& Layout;
};

}  // namespace wavpeek::edit
