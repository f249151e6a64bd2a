// The waveform: each coding's samples come out at the right level, the pass runs in
// the background, and a changed file is drawn anew.
#include "Peaks.h"
#include "TestSupport.h"
#include "WaveformView.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace wavpeek;
using namespace wavpeek::inspect;
using namespace wavpeek::test;

namespace {

// A file of Frames frames: silence in the first half, Loud in the second, in every channel.
TBytes Recording(std::int16_t Tag, std::uint16_t Channels, std::uint16_t Width, const TBytes& Silent,
                 const TBytes& Loud, std::size_t Frames = 1000)
{
    TBytes Data;
    for (std::size_t F = 0; F < Frames; ++F)
        for (unsigned C = 0; C < Channels; ++C)
            Data.insert(Data.end(), F < Frames / 2 ? Silent.begin() : Loud.begin(),
                        F < Frames / 2 ? Silent.end() : Loud.end());
    const auto Align = static_cast<std::uint16_t>(Channels * Width);
    return WaveFile(TRiff()
                        .Chunk("fmt ", FmtBody(16, Tag, Channels, 8000, Align, static_cast<std::uint16_t>(8 * Width)))
                        .Chunk("data", Data));
}

// IMA ADPCM, 256-byte blocks of 505 samples a channel: each block's samples all at the
// level its header's predictor gives, since a zero code at the smallest step adds nothing.
// Four blocks at each level, so that every column of the view has samples.
TBytes ImaAdpcm(std::uint16_t Channels, const std::vector<std::int16_t>& Levels, std::uint32_t RiffSize = 0)
{
    const auto Align = static_cast<std::uint16_t>(256 * Channels);
    TBytes Data;
    for (std::size_t Block = 0; Block < 4 * Levels.size(); ++Block) {
        const std::int16_t Level = Levels[Block / 4];
        TRiff Bytes;
        for (unsigned C = 0; C < Channels; ++C)
            Bytes.U16(static_cast<std::uint16_t>(Level)).Fill(2);
        Bytes.Fill(Align - 4u * Channels);
        Data.insert(Data.end(), Bytes.Bytes().begin(), Bytes.Bytes().end());
    }
    TRiff Fmt;
    Fmt.U16(0x11).U16(Channels).U32(8000).U32(8000u * Align / 505).U16(Align).U16(4).U16(2).U16(505);
    TBytes File = WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("data", Data));
    if (RiffSize != 0) {
        const TRiff Size = TRiff().U32(RiffSize);
        std::copy_n(Size.Bytes().begin(), 4, File.begin() + 4);
    }
    return File;
}

}  // namespace

class TWaveTest : public QObject {
    Q_OBJECT

private slots:
    void levels_data()
    {
        QTest::addColumn<TBytes>("File");
        QTest::addColumn<float>("Low");   // of the loud half
        QTest::addColumn<float>("High");  // of the loud half
        QTest::newRow("PCM 8, unsigned") << Recording(1, 1, 1, {0x80}, {0xff}) << 0.992f << 0.992f;
        QTest::newRow("PCM 16, stereo") << Recording(1, 2, 2, {0, 0}, {0x00, 0x80}) << -1.0f << -1.0f;
        QTest::newRow("PCM 24") << Recording(1, 1, 3, {0, 0, 0}, {0x00, 0x00, 0x40}) << 0.5f << 0.5f;
        QTest::newRow("PCM 32") << Recording(1, 1, 4, {0, 0, 0, 0}, {0, 0, 0, 0xc0}) << -0.5f << -0.5f;
        QTest::newRow("float 32") << Recording(3, 1, 4, {0, 0, 0, 0}, {0, 0, 0x40, 0x3f}) << 0.75f << 0.75f;
        QTest::newRow("float 64, clipped")
            << Recording(3, 1, 8, TBytes(8, 0), {0, 0, 0, 0, 0, 0, 0, 0x40}) << 1.0f << 1.0f;
        // G.711: the codes of silence, and of the loudest positive sample.
        QTest::newRow("A-law") << Recording(6, 1, 1, {0xd5}, {0xaa}) << 0.984375f << 0.984375f;
        QTest::newRow("mu-law") << Recording(7, 1, 1, {0xff}, {0x80}) << 0.980347f << 0.980347f;
    }

    void levels()
    {
        QFETCH(TBytes, File);
        QFETCH(float, Low);
        QFETCH(float, High);
        const std::atomic<bool> Stop{false};
        const auto Source = check::MemorySource(File);
        const TPeaks Peaks = ComputePeaks(*Source, check::CheckBytes(File), 100, Stop);
        QCOMPARE(Peaks.NotDrawn, std::string());
        QCOMPARE(Peaks.Low.size(), std::size_t(100));
        QVERIFY(std::abs(Peaks.Low.front()) < 0.001f && std::abs(Peaks.High[49]) < 0.001f);
        QVERIFY2(std::abs(Peaks.Low.back() - Low) < 0.001f, qPrintable(QString::number(Peaks.Low.back())));
        QVERIFY2(std::abs(Peaks.High[50] - High) < 0.001f, qPrintable(QString::number(Peaks.High[50])));
    }

    void otherFormatsAreNotDrawn()
    {
        const TBytes Adpcm = Recording(0x11, 1, 1, {0}, {0x77});
        const std::atomic<bool> Stop{false};
        const TPeaks Peaks = ComputePeaks(*check::MemorySource(Adpcm), check::CheckBytes(Adpcm), 100, Stop);
        QVERIFY(Peaks.NotDrawn.starts_with("not drawn"));
        QVERIFY(Peaks.Low.empty());
    }

    void drawnInTheBackgroundAndAnewWhenTheFileChanges()
    {
        TTempDir Dir;
        const std::string Path = Dir.File("a.wav");
        const TBytes Quiet = Recording(1, 1, 2, {0, 0}, {0x10, 0x00}, 400000);
        WriteFileBytes(Path, Quiet);
        TWaveformView View;
        View.resize(300, 80);
        View.show();
        QSignalSpy Ready(&View, &TWaveformView::PeaksReady);
        View.Show(Path, check::CheckBytes(Quiet));
        QVERIFY(Ready.count() == 1 || Ready.wait(10000));
        QVERIFY(View.Peaks() != nullptr);
        const float Before = View.Peaks()->High.back();

        // The same file again: from the cache, at once.
        View.Show(Path, check::CheckBytes(Quiet));
        QCOMPARE(Ready.count(), 2);
        QCOMPARE(View.Peaks()->High.back(), Before);

        const TBytes Loud = Recording(1, 1, 2, {0, 0}, {0x00, 0x40}, 400001);
        WriteFileBytes(Path, Loud);
        View.Show(Path, check::CheckBytes(Loud));
        QVERIFY(Ready.count() == 3 || Ready.wait(10000));
        QVERIFY(std::abs(View.Peaks()->High.back() - 0.5f) < 0.001f);
        QVERIFY(View.Peaks()->High.back() != Before);
    }

    // Through the decoding library, in the view's background pass: the data chunk where
    // check found it, whatever the header around it says.
    void blockCodedDrawn_data()
    {
        QTest::addColumn<TBytes>("File");
        QTest::newRow("IMA ADPCM, mono") << ImaAdpcm(1, {16384, -16384});
        QTest::newRow("IMA ADPCM, stereo") << ImaAdpcm(2, {16384, -16384});
        QTest::newRow("IMA ADPCM, RIFF size past the end") << ImaAdpcm(1, {16384, -16384}, 0xffffffff);
    }

    void blockCodedDrawn()
    {
        QFETCH(TBytes, File);
        TTempDir Dir;
        const std::string Path = Dir.File("adpcm.wav");
        WriteFileBytes(Path, File);
        TWaveformView View;
        View.resize(300, 80);
        View.show();
        QSignalSpy Ready(&View, &TWaveformView::PeaksReady);
        View.Show(Path, check::CheckBytes(File));
        QVERIFY(Ready.count() == 1 || Ready.wait(10000));
        const TPeaks& Peaks = *View.Peaks();
        QCOMPARE(Peaks.NotDrawn, std::string());
        QCOMPARE(Peaks.Low.size(), std::size_t(TWaveformView::Columns));
        // The first level fills the first half of the columns, the second the rest.
        for (const std::size_t Column : {std::size_t(0), Peaks.Low.size() / 2 - 1})
            QVERIFY2(std::abs(Peaks.Low[Column] - 0.5f) < 0.001f && std::abs(Peaks.High[Column] - 0.5f) < 0.001f,
                     qPrintable(QString::number(Peaks.Low[Column])));
        for (const std::size_t Column : {Peaks.Low.size() / 2 + 1, Peaks.Low.size() - 1})
            QVERIFY2(std::abs(Peaks.Low[Column] + 0.5f) < 0.001f && std::abs(Peaks.High[Column] + 0.5f) < 0.001f,
                     qPrintable(QString::number(Peaks.Low[Column])));
    }

    void unknownCodingsAreNotDrawn()
    {
        // A tag no decoder knows, with a plausible layout.
        const TBytes Unknown = Recording(0x1234, 1, 2, {0, 0}, {0x10, 0x00});
        const std::atomic<bool> Stop{false};
        const TPeaks Peaks = ComputePeaks(*check::MemorySource(Unknown), check::CheckBytes(Unknown), 100, Stop);
        QVERIFY2(Peaks.NotDrawn.starts_with("not drawn"), Peaks.NotDrawn.c_str());
        QVERIFY(Peaks.Low.empty());
    }
};

QTEST_MAIN(TWaveTest)
#include "WaveTest.moc"
