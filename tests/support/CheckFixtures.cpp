#include "Fixtures.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace wavpeek::test {

namespace {

// 48 bytes: 16-byte PCM "fmt " (mono, 16-bit) and four bytes of "data".
TBytes PlainChunks()
{
    return TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", {1, 2, 3, 4});
}

TBytes WithRiffSize(TBytes File, std::uint32_t RiffSize)
{
    File[4] = static_cast<std::uint8_t>(RiffSize);
    File[5] = static_cast<std::uint8_t>(RiffSize >> 8);
    File[6] = static_cast<std::uint8_t>(RiffSize >> 16);
    File[7] = static_cast<std::uint8_t>(RiffSize >> 24);
    return File;
}

void PutBe(TBytes& Out, std::uint64_t Value, int Width)
{
    for (int Shift = 8 * (Width - 1); Shift >= 0; Shift -= 8)
        Out.push_back(static_cast<std::uint8_t>(Value >> Shift));
}

void PutId(TBytes& Out, const char* Id)
{
    // Byte by byte: GCC 12 misreads a range insert here as an overflow once inlined.
    for (int I = 0; I < 4; ++I)
        Out.push_back(static_cast<std::uint8_t>(Id[I]));
}

// The big-endian twin of a stereo 16-bit file at 22,050 samples a second.
TBytes RifxFile()
{
    TBytes F;
    PutId(F, "RIFX");
    PutBe(F, 4 + 24 + 8 + 8, 4);
    PutId(F, "WAVE");
    PutId(F, "fmt ");
    PutBe(F, 16, 4);
    PutBe(F, 1, 2);
    PutBe(F, 2, 2);
    PutBe(F, 22050, 4);
    PutBe(F, 22050 * 4, 4);
    PutBe(F, 4, 2);
    PutBe(F, 16, 2);
    PutId(F, "data");
    PutBe(F, 8, 4);
    F.insert(F.end(), 8, 0x11);
    return F;
}

// EXTENSIBLE with a block align, byte rate, valid bits and channel mask that disagree.
TBytes ExtensibleInconsistent()
{
    const TBytes Fmt = TRiff()
                           .U16(0xFFFE)
                           .U16(1)      // channels
                           .U32(48000)  // rate
                           .U32(96000)  // byte rate: rate x the block align below would be 192000
                           .U16(4)      // block align: one 16-bit channel needs 2
                           .U16(16)     // container bits
                           .U16(22)     // cbSize
                           .U16(24)     // valid bits above the container
                           .U32(0x3)    // two speaker positions for one channel
                           .U32(1)
                           .U16(0)
                           .U16(0x10)
                           .Raw({0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71});
    return WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("data", {0, 0, 0, 0}));
}

TBytes ListInfoOddText()
{
    const TBytes Info = TRiff()
                            .Id("INFO")
                            .Chunk("INAM", {'H', 'e', 'l', 'l', 'o'})
                            .Fill(1)
                            .Chunk("ISFT", {'w', 'a', 'v', 'p', 'e', 'e', 'k', 0});
    return WaveFile(TRiff().Raw(PlainChunks()).Chunk("LIST", Info));
}

// RF64 whose sizes all live in "ds64": four bytes of data, the "data" size a placeholder.
TBytes Rf64Small()
{
    TRiff F;
    F.Id("RF64").U32(0xFFFFFFFF).Id("WAVE");
    F.Id("ds64").U32(28).U32(72 + 4).U32(0).U32(4).U32(0).U32(2).U32(0).U32(0);
    F.Chunk("fmt ", FmtBody(16));
    F.Id("data").U32(0xFFFFFFFF).Raw({1, 2, 3, 4});
    return F;
}

// RF64 whose "ds64" table gives "junk" a size near 2^64, which must not wrap around.
TBytes Rf64TableHuge()
{
    TRiff F;
    F.Id("RF64").U32(0xFFFFFFFF).Id("WAVE");
    F.Id("ds64").U32(40).U32(96).U32(0).U32(4).U32(0).U32(2).U32(0).U32(1);
    F.Id("junk").U32(0xFFFFFFFF).U32(0xFFFFFFFF);
    F.Chunk("fmt ", FmtBody(16));
    F.Id("junk").U32(0xFFFFFFFF);
    F.Id("data").U32(0xFFFFFFFF).Raw({1, 2, 3, 4});
    return F;
}

// A header a streaming writer never patched: the RIFF and "data" sizes as it left them,
// then three whole 16-bit frames.
TBytes Unfinalised(std::uint32_t RiffSize, std::uint32_t DataSize)
{
    return TRiff()
        .Id("RIFF")
        .U32(RiffSize)
        .Id("WAVE")
        .Chunk("fmt ", FmtBody(16))
        .Id("data")
        .U32(DataSize)
        .Fill(6, 0x11);
}

// A block-coded format's "fmt ": the basic fields, cbSize and the samples per block.
TRiff BlockFmt(std::uint16_t Tag, std::uint16_t Channels, std::uint32_t ByteRate, std::uint16_t BlockAlign,
               std::uint16_t Bits, std::uint16_t CbSize, std::uint16_t SamplesPerBlock)
{
    TRiff Fmt;
    Fmt.U16(Tag).U16(Channels).U32(8000).U32(ByteRate).U16(BlockAlign).U16(Bits).U16(CbSize).U16(SamplesPerBlock);
    return Fmt;
}

// IMA ADPCM, mono at 8000 Hz: 256-byte blocks of 505 samples, so 4055 bytes a second;
// two blocks of data. FactLength < 0 leaves "fact" out.
TBytes Ima(std::uint32_t ByteRate, long long FactLength, std::uint16_t SamplesPerBlock = 505)
{
    TRiff Chunks;
    Chunks.Chunk("fmt ", BlockFmt(0x11, 1, ByteRate, 256, 4, 2, SamplesPerBlock));
    if (FactLength >= 0)
        Chunks.Chunk("fact", TRiff().U32(static_cast<std::uint32_t>(FactLength)));
    return WaveFile(Chunks.Chunk("data", TBytes(512, 0x77)));
}

// MS ADPCM, stereo at 8000 Hz: 512-byte blocks of 500 samples, 8192 bytes a second,
// with the predictor table given; two blocks of data.
TBytes MsAdpcm(std::uint32_t ByteRate, long long FactLength, std::int16_t FirstCoefficient = 256)
{
    TRiff Fmt = BlockFmt(0x02, 2, ByteRate, 512, 4, 32, 500);
    Fmt.U16(7).U16(static_cast<std::uint16_t>(FirstCoefficient)).U16(0);
    for (const int Pair : {512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
        Fmt.U16(static_cast<std::uint16_t>(Pair));
    TRiff Chunks;
    Chunks.Chunk("fmt ", Fmt);
    if (FactLength >= 0)
        Chunks.Chunk("fact", TRiff().U32(static_cast<std::uint32_t>(FactLength)));
    return WaveFile(Chunks.Chunk("data", TBytes(1024, 0x77)));
}

// EXTENSIBLE with the IMA ADPCM sub-format: 505 samples per block where PCM keeps its valid bits.
TBytes ImaExtensible()
{
    TRiff Fmt = BlockFmt(0xFFFE, 1, 4055, 256, 4, 22, 505);
    Fmt.U32(0x4).U32(0x11).U16(0).U16(0x10).Raw({0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71});
    return WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("fact", TRiff().U32(1000)).Chunk("data", TBytes(512, 0x77)));
}

TBytes WithoutLast(TBytes File, std::size_t Count)
{
    File.resize(File.size() - Count);
    return File;
}

// A "LIST" whose odd child lost its pad byte: in the middle of the list, so that what
// follows it moves; or last, where the list's own pad byte makes up for it.
TBytes ListChildUnpadded(bool Last)
{
    const TBytes Name = {'H', 'e', 'l', 'l', 'o'};
    const TBytes Software = {'w', 'a', 'v', 'p', 'e', 'e', 'k', 0};
    TRiff Info;
    Info.Id("INFO");
    if (Last)
        Info.Chunk("ISFT", Software).Chunk("INAM", Name);
    else
        Info.Chunk("INAM", Name).Chunk("ISFT", Software);
    return WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("LIST", Info).Fill(1).Chunk("data", {1, 2, 3, 4}));
}

// IMA ADPCM from a writer that crashed: RIFF, "fact" and "data" sizes all still 0.
TBytes ImaUnfinalised()
{
    return TRiff()
        .Id("RIFF")
        .U32(0)
        .Id("WAVE")
        .Chunk("fmt ", BlockFmt(0x11, 1, 4055, 256, 4, 2, 505))
        .Chunk("fact", TRiff().U32(0))
        .Id("data")
        .U32(0)
        .Fill(512, 0x77);
}

// RF64 streamed through a pipe: every size in "ds64" still 0.
TBytes Rf64Unfinalised()
{
    TRiff F;
    F.Id("RF64").U32(0xFFFFFFFF).Id("WAVE");
    F.Id("ds64").U32(28).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    F.Chunk("fmt ", FmtBody(16));
    F.Id("data").U32(0xFFFFFFFF).Fill(6, 0x11);
    return F;
}

// Where the samples end, by the evidence: 16-bit mono samples that cannot start a chunk,
// then the chunks a recorder writes after them, whose chain runs to the end of the file.
TBytes ChunksAfterSamples()
{
    const TBytes Cue = TRiff().U32(1).U32(1).U32(0).Id("data").U32(0).U32(0).U32(2);
    const TBytes Info = TRiff().Id("INFO").Chunk("INAM", {'T', 'a', 'k', 'e', ' ', '1', 0, 0});
    return TRiff().Chunk("cue ", Cue).Chunk("LIST", Info);
}

TBytes DataThenChunks(std::uint32_t RiffSize, std::uint32_t DataSize, const TBytes& After)
{
    return TRiff()
        .Id("RIFF")
        .U32(RiffSize)
        .Id("WAVE")
        .Chunk("fmt ", FmtBody(16))
        .Id("data")
        .U32(DataSize)
        .Fill(8, 0x11)
        .Raw(After);
}

// The RIFF size as the chunks give it: the file's length less 8.
TBytes Finalised(TBytes File)
{
    return WithRiffSize(File, static_cast<std::uint32_t>(File.size() - 8));
}

// A ffmpeg-like head: "JUNK" reserved for "ds64", both sizes still -1.
TBytes ReservedUnfinalised()
{
    return TRiff()
        .Id("RIFF")
        .U32(0xFFFFFFFF)
        .Id("WAVE")
        .Chunk("JUNK", TBytes(28, 0))
        .Chunk("fmt ", FmtBody(16))
        .Id("data")
        .U32(0xFFFFFFFF)
        .Fill(8, 0x11)
        .Raw(ChunksAfterSamples());
}

// 8-bit mono after an odd "junk" that lost its pad byte: the "data" size's low byte is
// printable and the first sample silent, so that a header also reads one byte on.
TBytes PadMissingBeforeData()
{
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16, 1, 1, 8000, 1, 8)).Chunk("junk", {1, 2, 3});
    Chunks.Id("data").U32(0x41).Fill(1).Fill(64, 0x80).Fill(1);
    return WaveFile(Chunks);
}

// Both readings of the byte after an odd "junk" lead to a chain that ends the file.
TBytes PadUndecided()
{
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16, 1, 1, 8000, 1, 8)).Chunk("junk", {1, 2, 3});
    Chunks.Raw({'x', 'A', 'B', 'C', ' ', 0, 0, 0, 0}).Id("data").U32(23).Fill(23, 0x80);
    return WaveFile(Chunks);
}

// IMA ADPCM of three blocks (fact 1500) in a copy cut 100 bytes into the third: a decoder
// gets 1 + 24 x 8 samples from those bytes.
TBytes ImaCutInLastBlock()
{
    return TRiff()
        .Id("RIFF")
        .U32(4 + 28 + 12 + 8 + 768)
        .Id("WAVE")
        .Chunk("fmt ", BlockFmt(0x11, 1, 4055, 256, 4, 2, 505))
        .Chunk("fact", TRiff().U32(1500))
        .Id("data")
        .U32(768)
        .Fill(612, 0x77);
}

// A "fmt " zeroed, its format in bext's coding history (PCM, 44,100 Hz, 16-bit mono) or
// nowhere; sizes finalised, or never.
TBytes FmtZeroed(bool WithBext, bool Finalised)
{
    TRiff Chunks;
    if (WithBext)
        Chunks.Chunk("bext", BextBody(2));
    Chunks.Chunk("fmt ", TBytes(16, 0));
    if (Finalised)
        return WaveFile(Chunks.Chunk("data", TBytes(8, 0x11)));
    return TRiff().Id("RIFF").U32(0).Id("WAVE").Raw(Chunks).Id("data").U32(0).Fill(8, 0x11);
}

// An "iXML" body as a recorder writes it: the audio's rate, bit depth and track count.
TBytes IxmlBody(std::uint32_t Rate, int Bits, int Tracks)
{
    const std::string Xml = "<?xml version=\"1.0\"?>\n<BWFXML><PROJECT>wavpeek</PROJECT><SPEED><FILE_SAMPLE_RATE>" +
                            std::to_string(Rate) + "</FILE_SAMPLE_RATE><AUDIO_BIT_DEPTH>" + std::to_string(Bits) +
                            "</AUDIO_BIT_DEPTH></SPEED><TRACK_LIST><TRACK_COUNT>" + std::to_string(Tracks) +
                            "</TRACK_COUNT></TRACK_LIST></BWFXML>\n";
    TBytes Body(Xml.begin(), Xml.end());
    Body.resize(Body.size() + Body.size() % 2);
    return Body;
}

// Count frames of a quiet 16-bit mono recording: no four bytes in a row are printable.
TBytes QuietSamples(std::size_t Count, int Seed = 0)
{
    TRiff Samples;
    for (std::size_t I = 0; I < Count; ++I)
        Samples.U16(
            static_cast<std::uint16_t>(static_cast<int>((I * 37 + static_cast<std::size_t>(Seed)) % 201) - 100));
    return Samples;
}

// A recorder's metadata: "fmt " (mono, 16-bit, 44,100 Hz), "bext" and "iXML" that agree.
TRiff RecorderHead()
{
    TRiff Chunks;
    Chunks.Chunk("fmt ", FmtBody(16)).Chunk("bext", BextBody(2)).Chunk("iXML", IxmlBody(44100, 16, 1));
    return Chunks;
}

// The metadata written, then the samples with no "data" header before them, perhaps
// chunks after them.
TBytes DataHeaderMissing(const TBytes& After)
{
    return WaveFile(TRiff().Raw(RecorderHead()).Raw(QuietSamples(100)).Raw(After));
}

// A recording of Frames frames in the recorder's layout; its first Zeroed bytes zero.
TBytes Recording(std::size_t Frames, std::size_t Zeroed)
{
    TBytes File = WaveFile(TRiff().Raw(RecorderHead()).Chunk("data", QuietSamples(Frames, 11)));
    std::fill_n(File.begin(), std::min(Zeroed, File.size()), 0);
    return File;
}

// The plain file with Extra appended after its last chunk, its RIFF size as it was.
TBytes Appended(const TBytes& Extra)
{
    TBytes File = WaveFile(PlainChunks());
    File.insert(File.end(), Extra.begin(), Extra.end());
    return File;
}

// 128 bytes of an ID3v1 tag: "TAG", title, artist, album, year, comment, genre.
TBytes Id3v1Tag()
{
    TRiff Tag;
    Tag.Raw({'T', 'A', 'G', 'T', 'a', 'k', 'e'}).Fill(26).Fill(60).Raw({'2', '0', '2', '4'}).Fill(30).Fill(1, 12);
    return Tag;
}

// "fmt " and 16 bytes of quiet samples, then Before in front of a "LIST" that ends the
// file, the RIFF size counting Before or not.
TBytes StrayBeforeList(const TBytes& Before, bool Counted)
{
    TBytes File = WaveFile(TRiff()
                               .Chunk("fmt ", FmtBody(16))
                               .Chunk("data", QuietSamples(8))
                               .Raw(Before)
                               .Chunk("LIST", TRiff().Id("INFO").Chunk("INAM", {'T', 'a', 'k', 'e'})));
    return Counted ? File : WithRiffSize(File, static_cast<std::uint32_t>(File.size() - 8 - Before.size()));
}

}  // namespace

std::vector<TNamedFile> CheckFixtures()
{
    const TBytes Plain = WaveFile(PlainChunks());
    TBytes Trailing = Plain;
    Trailing.insert(Trailing.end(), 3, 0);
    const TBytes Fmt = FmtBody(16);
    const TBytes Data = {1, 2, 3, 4};
    std::vector<TNamedFile> Files = {
        {"plain", Plain},
        {"odd_chunk_padded", WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("junk", {1, 2, 3}).Fill(1).Chunk("data", Data))},
        {"odd_chunk_unpadded", WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("junk", {1, 2, 3}).Chunk("data", Data))},
        {"odd_chunk_pad_nonzero",
         WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("junk", {1, 2, 3}).Fill(1, 0xFF).Chunk("data", Data))},
        {"odd_data_last_unpadded",
         WaveFile(TRiff().Chunk("fmt ", FmtBody(16, 1, 1, 8000, 1, 8)).Chunk("data", {1, 2, 3}))},
        {"riff_size_minus_2", WithRiffSize(Plain, 38)},
        {"riff_size_minus_1", WithRiffSize(Plain, 39)},
        {"riff_size_plus_1", WithRiffSize(Plain, 41)},
        {"riff_size_plus_2", WithRiffSize(Plain, 42)},
        {"trailing_bytes", Trailing},
        {"data_overruns_file", WaveFile(TRiff().Chunk("fmt ", Fmt).Id("data").U32(100).Raw(Data))},
        {"huge_chunk_then_resync", WaveFile(TRiff().Chunk("fmt ", Fmt).Id("junk").U32(0xFFFFFFF8).Chunk("data", Data))},
        {"stray_byte_between_chunks",
         WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("junk", Data).Fill(1).Chunk("data", Data))},
        {"list_too_short", WaveFile(TRiff().Raw(PlainChunks()).Chunk("LIST", {'I', 'N'}))},
        // cbSize points beyond the end of a cut "fmt ": no note on bytes that are not there.
        {"fmt_cut_after_cbsize",
         TRiff().Id("RIFF").U32(46).Id("WAVE").Id("fmt ").U32(1000).Raw(FmtBody(18, 1, 1, 44100, 2, 16, 100))},
        {"fmt_cut_by_end_of_file", TRiff().Id("RIFF").U32(40).Id("WAVE").Id("fmt ").U32(16).Raw({1, 0, 1, 0})},
        {"two_fmt", WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("fmt ", FmtBody(16, 1, 1, 8000)).Chunk("data", Data))},
        {"two_data", WaveFile(TRiff().Chunk("fmt ", Fmt).Chunk("data", Data).Chunk("data", Data))},
        {"data_before_fmt", WaveFile(TRiff().Chunk("data", Data).Chunk("fmt ", Fmt))},
        {"no_fmt_no_data", WaveFile(TRiff().Chunk("junk", Data))},
        {"extensible_inconsistent", ExtensibleInconsistent()},
        {"pcm_odd_bits_partial_frame",
         WaveFile(TRiff().Chunk("fmt ", FmtBody(16, 1, 2, 8000, 6, 20)).Chunk("data", {1, 2, 3, 4, 5, 6, 7, 8}))},
        {"zero_channels_zero_rate", WaveFile(TRiff().Chunk("fmt ", FmtBody(16, 1, 0, 0, 0, 16)).Chunk("data", {}))},
        {"cbsize_overruns_fmt",
         WaveFile(TRiff().Chunk("fmt ", FmtBody(18, 1, 1, 44100, 2, 16, 4)).Chunk("data", Data))},
        {"list_info_odd_text", ListInfoOddText()},
        {"list_child_overruns_list",
         WaveFile(TRiff().Raw(PlainChunks()).Chunk("LIST", TRiff().Id("INFO").Id("INAM").U32(50).Raw({'a', 'b'})))},
        {"writer_layout", WaveFile(TRiff().Chunk("fmt ", FmtBody(20)).Chunk("data", Data))},
        {"rifx", RifxFile()},
        {"rf64_small", Rf64Small()},
        {"rf64_table_huge", Rf64TableHuge()},
        {"riff_size_zero", WithRiffSize(Plain, 0)},
        {"placeholder_minus_one", Unfinalised(0xFFFFFFFF, 0xFFFFFFFF)},
        {"placeholder_7ffff000", Unfinalised(0x7FFFF024, 0x7FFFF000)},
        {"placeholder_80000000", Unfinalised(0x80000024, 0x80000000)},
        {"placeholder_zero", Unfinalised(0, 0)},
        // The sizes of a first header for no data, then a stale data size never patched.
        {"placeholder_stale_size", Unfinalised(36, 0x00100000)},
        // A finalised header, the file cut to a tenth: cut, not unfinished.
        {"cut_to_a_tenth",
         TRiff().Id("RIFF").U32(36 + 600).Id("WAVE").Chunk("fmt ", FmtBody(16)).Id("data").U32(600).Fill(60, 0x11)},
        {"ima_adpcm", Ima(4055, 1000)},
        {"ima_adpcm_byte_rate_wrong", Ima(16000, 1000)},
        {"ima_adpcm_fact_wrong", Ima(4055, 505)},
        {"ima_adpcm_no_fact", Ima(4055, -1)},
        {"ima_adpcm_samples_per_block_wrong", Ima(4055, 1000, 1000)},
        {"ima_adpcm_extensible", ImaExtensible()},
        {"ms_adpcm", MsAdpcm(8192, 990)},
        {"ms_adpcm_byte_rate_and_fact_wrong", MsAdpcm(16000, 2000)},
        {"ms_adpcm_no_fact_table_wrong", MsAdpcm(8192, -1, 300)},
        // GSM 6.10 with a 16-byte "fmt ": the 65-byte block still gives 320 samples.
        {"gsm_without_extension",
         WaveFile(TRiff()
                      .Chunk("fmt ", TRiff().U16(0x31).U16(1).U32(8000).U32(1625).U16(65).U16(0))
                      .Chunk("fact", TRiff().U32(640))
                      .Chunk("data", TBytes(130, 0x55)))},
        {"zero_run_between_chunks", WaveFile(TRiff().Chunk("fmt ", Fmt).Fill(4096).Chunk("data", Data))},
        // What repair gives back, beside the cases above.
        {"list_child_unpadded", ListChildUnpadded(false)},
        {"list_last_child_unpadded", ListChildUnpadded(true)},
        {"placeholder_odd_bytes",
         TRiff().Id("RIFF").U32(0).Id("WAVE").Chunk("fmt ", FmtBody(16)).Id("data").U32(0).Fill(7, 0x11)},
        {"ima_adpcm_unfinalised", ImaUnfinalised()},
        {"rf64_unfinalised", Rf64Unfinalised()},
        {"rifx_cut", WithoutLast(RifxFile(), 4)},
        {"not_riff", TRiff().Id("OggS").Fill(20, 0x55)},
        {"head_cut", TRiff().Id("RIFF").U16(4)},
        // Where the samples of "data" end, decided by the bytes.
        {"data_size_over_chunks_after", Finalised(DataThenChunks(0, 100, ChunksAfterSamples()))},
        {"data_size_into_chunks_after", Finalised(DataThenChunks(0, 20, ChunksAfterSamples()))},
        {"unfinalised_chunks_after", DataThenChunks(0, 0, ChunksAfterSamples())},
        {"unfinalised_reserved_chunks_after", ReservedUnfinalised()},
        // A "LIST" whose chain stops short of the end proves nothing.
        {"unfinalised_chain_short_of_end",
         DataThenChunks(0, 0, TRiff().Chunk("LIST", TRiff().Id("INFO")).Fill(6, 0x11))},
        {"pad_missing_before_data_silent", PadMissingBeforeData()},
        {"pad_undecided", PadUndecided()},
        {"sizes_from_last_update", DataThenChunks(36 + 8, 8, TBytes(12, 0x22))},
        {"stale_sizes_then_known_id", DataThenChunks(36 + 8, 8, TRiff().Fill(4, 0x22).Id("LIST").U32(0x7FFFFFFF))},
        // A writer's slip in the RIFF size of a file cut short: a real size, not a placeholder.
        {"cut_riff_size_short_of_data", WithoutLast(TRiff()
                                                        .Id("RIFF")
                                                        .U32(36 + 17640 - 2)
                                                        .Id("WAVE")
                                                        .Chunk("fmt ", FmtBody(16))
                                                        .Id("data")
                                                        .U32(17640)
                                                        .Fill(17640, 0x11),
                                                    17640 - 980)},
        {"ima_adpcm_cut_in_last_block", ImaCutInLastBlock()},
        {"fmt_zeroed_bext_history", FmtZeroed(true, true)},
        {"fmt_zeroed_unfinalised", FmtZeroed(true, false)},
        {"fmt_zeroed_no_evidence", FmtZeroed(false, true)},
        // 8-bit mono, seven samples and no pad byte before the chunks after them: the
        // pad byte goes in; the first byte of "cue " is not taken for one.
        {"unfinalised_odd_chunks_after",
         TRiff()
             .Id("RIFF")
             .U32(0)
             .Id("WAVE")
             .Chunk("fmt ", FmtBody(16, 1, 1, 8000, 1, 8))
             .Id("data")
             .U32(0)
             .Fill(7, 0x91)
             .Raw(ChunksAfterSamples())},
        // A copy cut 20 bytes into the "LIST" after every sample.
        {"list_cut_after_data", WithoutLast(Finalised(DataThenChunks(0, 8, ChunksAfterSamples())), 20)},
        // A zeroed "fmt " at 12 + 8 + 226 (after "iXML"); iXML gives 44,100 Hz, 16 bits, one track.
        {"fmt_zeroed_ixml",
         WaveFile(TRiff().Chunk("iXML", IxmlBody(44100, 16, 1)).Chunk("fmt ", TBytes(16, 0)).Chunk("data", Data))},
        // bext's coding history says 44,100 Hz and iXML 48,000.
        {"fmt_zeroed_sources_disagree", WaveFile(TRiff()
                                                     .Chunk("bext", BextBody(2))
                                                     .Chunk("iXML", IxmlBody(48000, 16, 1))
                                                     .Chunk("fmt ", TBytes(16, 0))
                                                     .Chunk("data", TBytes(8, 0x11)))},
        {"fmt_missing_bext_history", WaveFile(TRiff().Chunk("bext", BextBody(2)).Chunk("data", TBytes(8, 0x11)))},
        // "fmt ", "bext" and "iXML", then 200 bytes of samples and no "data" header.
        {"data_header_missing", DataHeaderMissing({})},
        {"data_header_missing_chunks_after", DataHeaderMissing(ChunksAfterSamples())},
        // Neither "fmt " nor the "data" header: "bext" and "iXML", then the samples at 872.
        {"fmt_and_data_header_missing",
         WaveFile(TRiff().Chunk("bext", BextBody(2)).Chunk("iXML", IxmlBody(44100, 16, 1)).Raw(QuietSamples(100)))},
        // A recorder's file, and another of the same recorder whose first bytes are zero
        // up to 16 bytes into its samples.
        {"head_zeroed_reference", Recording(32, 0)},
        {"head_zeroed", Recording(300, Recording(32, 0).size() - 64 + 16)},
        // Only its RIFF head and the first bytes of "fmt " zeroed: its own chunks from "bext"
        // on still chain to its "data" header, which a sibling's layout does not outrank.
        {"head_zeroed_own_chain", Recording(300, 24)},
        // A stray printable byte, or four, before a chunk: the walk does not read "xLIS".
        {"stray_byte_before_list", StrayBeforeList({'x'}, true)},
        {"stray_four_before_list", StrayBeforeList({'q', 'q', 'q', 'q'}, false)},
        // RIFF size right, "data" size from an earlier update: the bytes after it are samples.
        {"data_size_stale_riff_right", DataThenChunks(36 + 8 + 24, 8, QuietSamples(12))},
        // A float recorder's zeroed "fmt ": iXML tells rate, bits and tracks, but no kind.
        {"fmt_zeroed_float_ixml",
         WaveFile(TRiff().Chunk("iXML", IxmlBody(48000, 32, 1)).Chunk("fmt ", TBytes(16, 0)).Chunk("data", Data))},
        // Cut inside the "data" header: no samples at all.
        {"data_header_cut", WithoutLast(WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", Data)), 6)},
        // Sizes 0 and the file cut 6 bytes into the "LIST" after the samples.
        {"unfinalised_cut_in_list", WithoutLast(DataThenChunks(0, 0, ChunksAfterSamples()), 22)},
        // Bytes appended to a finished file: a tag, text, a resumed copy's repeat, a second take.
        {"appended_id3v1", Appended(Id3v1Tag())},
        {"appended_text", Appended({'f', 'r', 'o', 'm', ' ', 'a', ' ', 't', 'o', 'o', 'l', '\n'})},
        {"appended_copy", Appended({1, 2, 3, 4})},
        {"appended_second_take", Appended(WaveFile(PlainChunks()))},
        // Plain PCM whose cbSize asks for more than its 18-byte "fmt ".
        {"pcm_cbsize_garbage",
         WaveFile(TRiff().Chunk("fmt ", FmtBody(18, 1, 1, 44100, 2, 16, 0x4141)).Chunk("data", Data))},
        // The odd last chunk keeps its pad byte; the RIFF size leaves it out.
        {"last_pad_kept_riff_short", [] {
             const TBytes File = WaveFile(TRiff().Raw(PlainChunks()).Chunk("note", {'a', 'b', 'c'}));
             return WithRiffSize(File, static_cast<std::uint32_t>(File.size() - 9));
         }()},
    };
    for (TNamedFile& File : ChunkFixtures())
        Files.push_back(std::move(File));
    return Files;
}

}  // namespace wavpeek::test
