#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wavpeek::fuzz {

// Puts Size bytes into this process's scratch file and returns its path. The file is
// closed again, so that the reader's exclusive open sees no other holder, and it is
// removed when the process exits.
const std::string& ScratchFile(const std::uint8_t* Bytes, std::size_t Size);

// Reports a broken promise on stderr and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& What);

}  // namespace wavpeek::fuzz
