#pragma once

#include "WavRecords.h"

#include <cstdint>
#include <string>

namespace wavpeek {

constexpr std::uint32_t SweepSampleRate = 44100;
constexpr int SweepSeconds = 10;

// Sample n (counted from 1) of the rising sine: x = 2*pi * (5n/rate) * (500n/rate),
// amplitude 32765, rounded to nearest with ties to even.
std::int16_t SweepSample(std::int32_t n, std::uint32_t SampleRate);

// Appends the SweepSeconds-long sweep to Data, 2 little-endian bytes a sample. Throws
// EOutOfMemory when the stream cannot grow.
void SynthesizeSweep(std::uint32_t SampleRate, TMemoryStream& Data);

// The Write wav command without its window: synthesises the sweep at 44,100 samples a
// second, 16-bit mono, and writes it to FileName. Returns the writer's result code;
// creation failures raise EFCreateError, memory failures EOutOfMemory.
std::uint16_t WriteTestSignal(const std::string& FileName);
// The same; after 6 or 7, Reason holds the system's description of the failure.
std::uint16_t WriteTestSignal(const std::string& FileName, std::string& Reason);

}  // namespace wavpeek
