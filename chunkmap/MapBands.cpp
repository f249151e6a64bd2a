/*
 * Turns a check result into a row of non-overlapping bands over the file. MapBands first collects
 * a header band and, for each chunk, a chunk band, an optional pad band and an optional overrun
 * band. It then sorts them by offset and walks them left to right, filling each hole with a gap or
 * trailing band and cutting any band that starts inside one already laid. BandText and IdText turn
 * a band into the text shown for it.
 */
#include "MapBands.h"

#include <algorithm>

namespace wavpeek::chunkmap {

namespace {

using namespace wavpeek::check;
using TKind = TBand::TKind;

bool HasPadByte(const TChunk& C)
{
    return C.Pad == TPad::Zero || C.Pad == TPad::NonZero;
}

}  // namespace

QString IdText(const TFourCC& Id)
{
    QString Text;
    for (const std::uint8_t B : Id)
        Text += B >= 0x20 && B < 0x7f ? QChar(QLatin1Char(static_cast<char>(B))) : QChar(u'\u00b7');
    return Text;
}

std::vector<TBand> MapBands(const TCheckResult& Result)
{
    std::vector<TBand> Chunks;
    // The header band is added only when the file holds all 12 header bytes and its kind was
    // recognised.
    if (Result.Length >= 12 && Result.Kind != check::TKind::Unknown)
        Chunks.push_back({TKind::Header, 0, 12, nullptr});
    for (const TChunk& C : Result.Chunks) {
        // The chunk band is clipped to the file's length; what the used size claims beyond what
        // the file holds is added as the overrun band below.
        Chunks.push_back(
            {TKind::Chunk, C.Offset, std::min<std::uint64_t>(8 + C.BodyInFile, Result.Length - C.Offset), &C});
        if (HasPadByte(C))
            Chunks.push_back({TKind::Pad, C.Offset + 8 + C.BodyInFile, 1, &C});
        if (C.BodyInFile < C.Size)
            Chunks.push_back({TKind::Overrun, C.Offset + 8 + C.BodyInFile, C.Size - C.BodyInFile, &C});
    }
    // Stable, so bands at one offset keep the order they were pushed in: a chunk's pad byte stays
    // ahead of its overrun.
    std::stable_sort(Chunks.begin(), Chunks.end(), [](const TBand& A, const TBand& B) { return A.Offset < B.Offset; });
    // What lies between the bands: within the RIFF's own size a gap, past it trailing bytes.
    const std::uint64_t RiffEnd = Result.Kind == check::TKind::Unknown ? 0 : Result.RiffSize + 8;
    std::vector<TBand> Bands;
    std::uint64_t At = 0;
    // Closes the hole from At up to Until, with the part inside the RIFF as a gap and the rest as
    // trailing bytes.
    const auto Fill = [&](std::uint64_t Until) {
        if (At < std::min(RiffEnd, Until))
            Bands.push_back({TKind::Gap, At, std::min(RiffEnd, Until) - At, nullptr}), At = std::min(RiffEnd, Until);
        if (At < Until)
            Bands.push_back({TKind::Trailing, At, Until - At, nullptr}), At = Until;
    };
    for (const TBand& B : Chunks) {
        if (B.End() <= At)
            continue;  // a band inside one already laid
        Fill(B.Offset);
        TBand Cut = B;
        // A band overlapping the last one laid is trimmed to start at At: with At 50, a band at 40
        // of 20 bytes becomes 50 of 10.
        if (Cut.Offset < At)
            Cut.Length -= At - Cut.Offset, Cut.Offset = At;
        Bands.push_back(Cut);
        At = Cut.End();
    }
    // Does nothing when an overrun has already carried At past the file's length.
    Fill(Result.Length);
    return Bands;
}

QString BandText(const TBand& Band)
{
    const QString Where = QStringLiteral("offset %1, %2 bytes").arg(Band.Offset).arg(Band.Length);
    switch (Band.Kind) {
    case TKind::Header: return QStringLiteral("RIFF header, ") + Where;
    case TKind::Pad: return QStringLiteral("pad byte of \"%1\", ").arg(IdText(Band.Chunk->Id)) + Where;
    case TKind::Gap: return QStringLiteral("gap, ") + Where;
    case TKind::Trailing: return QStringLiteral("trailing bytes, ") + Where;
    case TKind::Overrun:
        return QStringLiteral("overrun of \"%1\" past the end of the file, ").arg(IdText(Band.Chunk->Id)) + Where;
    case TKind::Chunk: break;
    }
    // Only header, gap and trailing bands lack a chunk, and they returned above.
    const TChunk& C = *Band.Chunk;
    return QStringLiteral("\"%1\" at offset %2, stated size %3, used size %4")
        .arg(IdText(C.Id))
        .arg(C.Offset)
        .arg(C.SizeField)
        .arg(C.Size);
}

}  // namespace wavpeek::chunkmap
