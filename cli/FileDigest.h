#pragma once

// The whole file's MD5, as md5sum and hashdeep compute it: fixity for the bytes the
// samples' digest leaves out (the header and every other chunk).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace wavpeek::cli {

// None when File cannot be opened or read to its end.
std::optional<std::array<std::uint8_t, 16>> FileMd5(const std::string& File);

}  // namespace wavpeek::cli
