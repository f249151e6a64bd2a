#pragma once

#include "WavReader.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define WAVPEEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAVPEEK_ASAN 1
#endif
#endif

namespace wavpeek::test {

#ifdef WAVPEEK_ASAN
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// Lowers the address-space limit (RLIMIT_AS) to what the process maps now plus
// Headroom; for a forked child (InChild), since it cannot be raised again.
void LimitAddressSpace(std::uint64_t Headroom);

using TBytes = std::vector<std::uint8_t>;

// Text cut into its lines, without their "\n".
std::vector<std::string> SplitLines(const std::string& Text);
// Each line followed by "\n".
std::string Joined(const std::vector<std::string>& Lines);

// A fresh directory under $TMPDIR, removed with everything in it.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return Dir; }
    std::string File(std::string_view Name) const { return Dir + "/" + std::string(Name); }

private:
    std::string Dir;
};

void WriteFileBytes(const std::string& Path, const TBytes& Bytes);
TBytes ReadFileBytes(const std::string& Path);
// The names in Dir, without "." and ".."; none when it cannot be read.
std::set<std::string> Entries(const std::string& Dir);
// Whether Path names anything, a dangling link included.
bool Exists(const std::string& Path);

// Runs Body in a forked child that SIGALRM ends after Seconds, so that limits and hangs
// never touch the test process. Returns what Body returned (empty when all held), the
// text of an escaping error, or how the child died.
std::string InChild(const std::function<std::string()>& Body, unsigned Seconds = 30);

// Collects what the reader reports.
class TRecordingSink final : public TReportSink {
public:
    void AppendLine(std::string_view Line) override { Lines.emplace_back(Line); }
    void ShowWarning(std::uint32_t, std::int64_t) override { Warned = true; }

    std::vector<std::string> Lines;
    bool Warned = false;
};

// Builds RIFF bytes field by field, little-endian.
class TRiff {
public:
    TRiff& Id(std::string_view FourBytes);  // exactly four bytes
    TRiff& U16(std::uint16_t V);
    TRiff& U32(std::uint32_t V);
    TRiff& Raw(const TBytes& Bytes);
    TRiff& Fill(std::size_t Count, std::uint8_t Byte = 0);
    // A chunk: identifier, size = body length, body; no pad byte.
    TRiff& Chunk(std::string_view FourBytes, const TBytes& Body);

    const TBytes& Bytes() const { return Data; }
    operator const TBytes&() const { return Data; }

private:
    TBytes Data;
};

// A "fmt " body: the 16 bytes of PCM fields, then cbSize and two trailing bytes,
// cut or zero-extended to Size bytes.
TBytes FmtBody(std::size_t Size, std::int16_t Tag = 1, std::uint16_t Channels = 1, std::uint32_t Rate = 44100,
               std::uint16_t BlockAlign = 2, std::uint16_t Bits = 16, std::uint16_t CbSize = 0);

// A whole file: "RIFF", the size of what follows plus 4, "WAVE", then Chunks.
TBytes WaveFile(const TBytes& Chunks);

// A well-formed file of 48 bytes: a 16-byte "fmt " body and 4 data bytes.
TBytes SmallWaveFile();

// The reader's report of SmallWaveFile, and of the ten-second test signal Write wav
// writes.
extern const std::vector<std::string> SmallWaveReport;
extern const std::vector<std::string> TestSignalReport;

}  // namespace wavpeek::test
