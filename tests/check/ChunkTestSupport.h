#pragma once

// What the tests of decoded chunks share: the fixtures by name, the fields of a kind
// found in a tree, and texts to compare.

#include "Fixtures.h"
#include "WavCheck.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wavpeek::check {

inline void PrintTo(const TText& Text, std::ostream* Out)
{
    *Out << "\"" << Text.Bytes << "\"" << (Text.Utf8 ? " utf-8" : "") << (Text.Cut ? " cut" : "");
}

}  // namespace wavpeek::check

namespace wavpeek::test {

inline const TBytes& ChunkFixture(const std::string& Name)
{
    static const std::vector<TNamedFile> All = ChunkFixtures();
    for (const TNamedFile& File : All)
        if (File.Name == Name)
            return File.Bytes;
    throw std::invalid_argument("no fixture " + Name);
}

// The fields of the first chunk, at any depth, that has fields of kind T.
template <typename T>
const T& First(const std::vector<check::TChunk>& Chunks)
{
    for (const check::TChunk& Chunk : Chunks) {
        if (const T* Fields = std::get_if<T>(&Chunk.Fields))
            return *Fields;
        try {
            return First<T>(Chunk.Children);
        } catch (const std::out_of_range&) {
        }
    }
    throw std::out_of_range("no such fields");
}

inline std::vector<std::string> Codes(const check::TCheckResult& R)
{
    std::vector<std::string> Keys;
    for (const check::TDiagnostic& D : R.Diagnostics)
        Keys.push_back(std::string(CodeKey(D.Code)) + "@" + std::to_string(D.Offset));
    return Keys;
}

inline check::TText Text(std::string_view Bytes, bool Utf8 = false, bool Cut = false)
{
    return {std::string(Bytes), Cut, Utf8};
}

}  // namespace wavpeek::test
