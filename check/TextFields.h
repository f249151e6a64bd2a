#pragma once

// Text fields of chunk bodies made safe to hold: cut at the first zero and at TextLimit
// characters, and, where the format names an encoding, decoded to valid UTF-8.

#include "WavCheck.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace wavpeek::check {

using TByteSpan = std::span<const std::uint8_t>;

// 8-bit text, as "INFO" entries hold it.
TText ByteText(TByteSpan Bytes);
// UTF-8 with each invalid sequence replaced by U+FFFD.
TText Utf8Text(TByteSpan Bytes);
// UTF-8 when every character up to the cut is valid; none otherwise.
std::optional<TText> StrictUtf8Text(TByteSpan Bytes);
// UTF-16 in the given byte order, up to a zero unit; an unpaired surrogate becomes U+FFFD.
TText Utf16Text(TByteSpan Bytes, bool BigEndian);

// The part of Bytes before the first zero byte.
TByteSpan BeforeZero(TByteSpan Bytes);
// Bytes from Offset on, for Count bytes at most; empty when Offset lies beyond.
TByteSpan Part(TByteSpan Bytes, std::size_t Offset, std::size_t Count = SIZE_MAX);

}  // namespace wavpeek::check
