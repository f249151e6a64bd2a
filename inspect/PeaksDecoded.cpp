/*
 * Lets libsndfile decode a "data" chunk whose format this program does not read itself, and folds
 * the decoded frames into peak columns. DecodedPeaks builds a small RIFF/WAVE header in memory
 * from the file's "fmt " body and the chunk's length. It then presents that header, followed by
 * the chunk's bytes from Source, as one virtual file. The callbacks given to sf_open_virtual share
 * the TVirtualFile through their user pointer, and Read serves the header from memory and the rest
 * from Source. Exceptions cannot pass through the C library, so a failed source read is recorded
 * in Failed and reported after the pass.
 */
#include "PeaksDecoded.h"

#include "Errors.h"
#include "LittleEndian.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace wavpeek::inspect {

namespace {

using namespace wavpeek::check;

// The cap on the "fmt " body copied into the built header: 64 KiB.
constexpr std::size_t FormatBodyLimit = 1 << 16;
// The frames asked of sf_readf_float per call; the float buffer holds this many frames of every
// channel.
constexpr sf_count_t FramesPerBlock = 1 << 16;

// What libsndfile reads: a clean header, then the data's bytes straight from the source.
struct TVirtualFile {
    const TByteSource& Source;
    std::vector<std::uint8_t> Header;
    // A position At past the header reads from the source at DataBegin plus At minus the header's
    // size.
    std::uint64_t DataBegin = 0;  // in the source
    std::uint64_t DataLength = 0;
    // The read position over the header and then the data, moved by Seek and Read alike.
    sf_count_t At = 0;
    bool Failed = false;  // a read of the source threw

    // The header and the data read as one contiguous file of this length.
    sf_count_t Length() const { return static_cast<sf_count_t>(Header.size() + DataLength); }
};

void PutId(std::vector<std::uint8_t>& Out, const char* Id)
{
    Out.insert(Out.end(), Id, Id + 4);
}

void PutU32(std::vector<std::uint8_t>& Out, std::uint32_t V)
{
    std::uint8_t B[4];
    PutU32Le(B, V);
    Out.insert(Out.end(), B, B + 4);
}

sf_count_t FileLength(void* User)
{
    return static_cast<TVirtualFile*>(User)->Length();
}

// SEEK_SET, or any other Whence, counts from 0. The result is clamped to [0, Length], so a seek
// past the end lands on the end.
sf_count_t Seek(sf_count_t Offset, int Whence, void* User)
{
    auto& File = *static_cast<TVirtualFile*>(User);
    const sf_count_t From = Whence == SEEK_CUR ? File.At : Whence == SEEK_END ? File.Length() : 0;
    File.At = std::clamp<sf_count_t>(From + Offset, 0, File.Length());
    return File.At;
}

// Example: with a 44-byte header, At 40 and Count 10, 4 bytes come from the header and 6 from the
// source at DataBegin. Count is first cut to what is left, so a read at the end returns 0.
sf_count_t Read(void* Buffer, sf_count_t Count, void* User)
{
    auto& File = *static_cast<TVirtualFile*>(User);
    auto* Out = static_cast<std::uint8_t*>(Buffer);
    Count = std::clamp<sf_count_t>(Count, 0, File.Length() - File.At);
    sf_count_t Done = 0;
    const auto HeaderSize = static_cast<sf_count_t>(File.Header.size());
    if (File.At < HeaderSize) {
        Done = std::min(Count, HeaderSize - File.At);
        std::memcpy(Out, File.Header.data() + File.At, static_cast<std::size_t>(Done));
    }
    if (Done < Count) {
        // The library is C: the source's error stops here, and the pass says so after.
        try {
            File.Source.ReadAt(File.DataBegin + static_cast<std::uint64_t>(File.At + Done - HeaderSize), Out + Done,
                               static_cast<std::size_t>(Count - Done));
        } catch (const TError&) {
            File.Failed = true;
            return 0;
        }
        Done = Count;
    }
    File.At += Done;
    return Done;
}

// The file is opened for reading only, and any write reports 0 bytes.
sf_count_t Write(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t Tell(void* User)
{
    return static_cast<TVirtualFile*>(User)->At;
}

}  // namespace

// Expects Result.Format and Result.Data to be set, which ComputePeaks checks before calling.
void DecodedPeaks(const TByteSource& Source, const TCheckResult& Result, unsigned Columns,
                  const std::atomic<bool>& Stop, TPeaks& Peaks)
{
    const TFormat& F = *Result.Format;
    TVirtualFile File{Source, {}, Result.Data->Offset + 8, Result.Data->Available};
    // Copies the smallest of three sizes: the body's declared size, what the file holds of it, and
    // 64 KiB.
    std::vector<std::uint8_t> Body(std::min<std::uint64_t>({F.ChunkSize, F.BodyInFile, FormatBodyLimit}));
    Source.ReadAt(F.Offset + 8, Body.data(), Body.size());
    // A RIFF size cannot say more: of a longer recording, the part that fits is drawn
    // where it stands, and the columns after it stay empty.
    const std::uint64_t Room = std::numeric_limits<std::uint32_t>::max() - 64 - Body.size();
    // Room keeps the RIFF size under 2^32, with 64 bytes to spare besides the body for the ids and
    // sizes.
    File.DataLength = std::min(File.DataLength, Room);
    auto& H = File.Header;
    PutId(H, "RIFF");
    // The RIFF size counts "WAVE", the "fmt " header, the body and its pad, the "data" header and
    // the data. For a 16-byte body that is 36 plus DataLength.
    PutU32(H, static_cast<std::uint32_t>(4 + 8 + Body.size() + Body.size() % 2 + 8 + File.DataLength));
    PutId(H, "WAVE");
    PutId(H, "fmt ");
    PutU32(H, static_cast<std::uint32_t>(Body.size()));
    H.insert(H.end(), Body.begin(), Body.end());
    // RIFF chunks start on even offsets, so an odd body gets a pad byte that its size field does
    // not count.
    if (Body.size() % 2 != 0)
        H.push_back(0);
    PutId(H, "data");
    PutU32(H, static_cast<std::uint32_t>(File.DataLength));

    // File is passed as the callbacks' user pointer, so all of them work on this one TVirtualFile,
    // which lives until after sf_close.
    SF_VIRTUAL_IO Io{FileLength, Seek, Read, Write, Tell};
    SF_INFO Info{};
    SNDFILE* Sound = sf_open_virtual(&Io, SFM_READ, &Info, &File);
    if (Sound == nullptr) {
        // Given a null handle, sf_strerror reports why the last open failed.
        Peaks.NotDrawn = std::string("not drawn: the format cannot be decoded (") + sf_strerror(nullptr) + ")";
        return;
    }
    const sf_count_t Frames = Info.frames;
    // Spread is the frame count the columns cover: the decoded frames scaled by how much of the
    // chunk was cut off. If only half the chunk fits, Spread is twice Frames, and the drawing
    // fills the first half of the columns. Spread is never below Frames or 1, so Column stays
    // below Columns.
    const std::uint64_t Spread = std::max<std::uint64_t>(
        {1, static_cast<std::uint64_t>(Frames),
         File.DataLength == 0
             ? 0
             : static_cast<std::uint64_t>(static_cast<double>(Frames) * (static_cast<double>(Result.Data->Available) /
                                                                         static_cast<double>(File.DataLength)))});
    Peaks.Low.assign(Columns, 0);
    Peaks.High.assign(Columns, 0);
    std::vector<bool> Seen(Columns, false);
    std::vector<float> Block(static_cast<std::size_t>(FramesPerBlock * Info.channels));
    for (sf_count_t Frame = 0; Frame < Frames;) {
        if (Stop) {
            Peaks.NotDrawn = "stopped";
            break;
        }
        const sf_count_t Got = sf_readf_float(Sound, Block.data(), FramesPerBlock);
        if (Got <= 0)
            break;  // a last block the library will not decode: what came before stands
        for (sf_count_t I = 0; I < Got && Frame + I < Frames; ++I) {
            const auto Column = static_cast<std::size_t>(static_cast<std::uint64_t>(Frame + I) * Columns / Spread);
            const float* P = Block.data() + I * Info.channels;
            // Each frame adds its lowest and highest channel value; the first frame in a column
            // sets both bounds.
            const auto [Low, High] = std::minmax_element(P, P + Info.channels);
            Peaks.Low[Column] = Seen[Column] ? std::min(Peaks.Low[Column], *Low) : *Low;
            Peaks.High[Column] = Seen[Column] ? std::max(Peaks.High[Column], *High) : *High;
            Seen[Column] = true;
        }
        Frame += Got;
    }
    // Failed is only looked at after sf_close, since Read returns 0 after a throw. Its message
    // overrides "stopped" or any message set earlier.
    sf_close(Sound);
    if (File.Failed)
        Peaks.NotDrawn = "not drawn: the samples cannot be read";
}

}  // namespace wavpeek::inspect
