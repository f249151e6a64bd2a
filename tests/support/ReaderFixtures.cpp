/*
 * Builds the reader's crafted files together with the report lines, status, warning flag and
 * stream size each must produce. Head, FieldLines and Concat assemble the expected report, and
 * Complete wraps a chunk list into a whole file that is read through, ending with the real file
 * size and a data chunk holding the eight Samples bytes. ReaderCases lists the complete reads
 * first, then files on which the reader stops early; ReaderFixtures hands on their names and bytes
 * as fuzz seeds.
 */
#include "Fixtures.h"

namespace wavpeek::test {

namespace {

using TLines = std::vector<std::string>;

TLines Concat(std::initializer_list<TLines> Parts)
{
    TLines All;
    for (const TLines& Part : Parts)
        All.insert(All.end(), Part.begin(), Part.end());
    return All;
}

// The five field lines of a PCM "fmt " body as FmtBody builds it.
TLines FieldLines(const std::string& Tag = "1", const std::string& Channels = "1", const std::string& Rate = "44100",
                  const std::string& Align = "2", const std::string& Bits = "16")
{
    return {"wFormatTag " + Tag, "wChannels " + Channels, "wSamplesPerSec " + Rate, "wBlockAlign " + Align,
            "wBitsPerSample " + Bits};
}

TLines Head(std::size_t FileLength)
{
    // The RIFF size as WaveFile writes it, the file's length less 8: a 52-byte file reports
    // FileSize 44. Cases that alter the size field write their own first lines.
    return {"RIFF", "FileSize " + std::to_string(FileLength - 8), "WAVE"};
}

// Eight bytes, so every file from Complete has "chankSize 8" for data and a loaded stream of 8
// bytes.
const TBytes Samples = {1, 2, 3, 4, 5, 6, 7, 8};

TReaderCase Complete(std::string Name, const TBytes& Chunks, TLines Middle)
{
    const TBytes File = WaveFile(Chunks);
    TLines Report = Concat({Head(File.size()), Middle, {"RealFileSize : " + std::to_string(File.size())}});
    return {std::move(Name), File, 0, Report, false, static_cast<long long>(Samples.size())};
}

}  // namespace

std::vector<TReaderCase> ReaderCases()
{
    // Fmt16 is 24 bytes and Data 16, so the two after the 12-byte header make a 52-byte file;
    // Fmt20 carries a cbSize of 0, hence its extra wcbSize line.
    const TBytes Fmt16 = TRiff().Chunk("fmt ", FmtBody(16));
    const TBytes Fmt20 = TRiff().Chunk("fmt ", FmtBody(20));
    const TBytes Data = TRiff().Chunk("data", Samples);
    const TLines DataLines = {"data", "chankSize 8"};
    const TLines Fmt16Lines = Concat({{"fmt ", "chankSize 16"}, FieldLines()});
    const TLines Fmt20Lines = Concat({{"fmt ", "chankSize 20"}, FieldLines(), {"wcbSize 0"}});

    std::vector<TReaderCase> Cases;
    auto Add = [&](TReaderCase Case) { Cases.push_back(std::move(Case)); };

    // Complete reads.
    Add(Complete("fmt16_then_data", TRiff().Raw(Fmt16).Raw(Data), Concat({Fmt16Lines, DataLines})));
    Add(Complete("fmt20_then_data", TRiff().Raw(Fmt20).Raw(Data), Concat({Fmt20Lines, DataLines})));
    Add(Complete("list_before_fmt", TRiff().Chunk("LIST", TBytes(10, 'x')).Raw(Fmt16).Raw(Data),
                 Concat({{"LIST", "chankSize 10"}, Fmt16Lines, DataLines})));
    Add(Complete("list_between_fmt_and_data", TRiff().Raw(Fmt16).Chunk("LIST", TBytes(6, 'x')).Raw(Data),
                 Concat({Fmt16Lines, {"LIST", "chankSize 6"}, DataLines})));
    // The second "fmt " gets only its identifier and size lines; its fields (tag 3, two channels,
    // 8000 Hz) are not shown.
    Add(Complete("second_fmt_is_skipped", TRiff().Raw(Fmt16).Chunk("fmt ", FmtBody(16, 3, 2, 8000, 8, 32)).Raw(Data),
                 Concat({Fmt16Lines, {"fmt ", "chankSize 16"}, DataLines})));
    // A tag of -2 is stored as 0xFFFE and expected back as "-2"; the block align is 4 for two
    // 16-bit channels.
    Add(Complete("fmt40_extensible_tag", TRiff().Chunk("fmt ", FmtBody(40, -2, 2, 48000, 4, 16, 22)).Raw(Data),
                 Concat({{"fmt ", "chankSize 40"}, FieldLines("-2", "2", "48000", "4"), {"wcbSize 22"}, DataLines})));
    // An 18-byte body holds a cbSize of 7, yet no wcbSize line is expected; bodies of 20, 21 and
    // 40 bytes get one.
    Add(Complete("fmt18_shows_no_cbsize", TRiff().Chunk("fmt ", FmtBody(18, 1, 1, 8000, 1, 8, 7)).Raw(Data),
                 Concat({{"fmt ", "chankSize 18"}, FieldLines("1", "1", "8000", "1", "8"), DataLines})));
    // Twelve bytes end after the byte rate, so block align and bits per sample are expected as 0
    // while tag, channels and rate keep their values.
    Add(Complete("fmt12_reads_zero_fields", TRiff().Chunk("fmt ", FmtBody(12)).Raw(Data),
                 Concat({{"fmt ", "chankSize 12"}, FieldLines("1", "1", "44100", "0", "0"), DataLines})));
    Add(Complete("fmt0_reads_all_zero", TRiff().Chunk("fmt ", {}).Raw(Data),
                 Concat({{"fmt ", "chankSize 0"}, FieldLines("0", "0", "0", "0", "0"), DataLines})));
    // A chunk whose identifier is four zero bytes, of size 2 with two filler bytes, is listed as
    // an empty line and walked over.
    Add(Complete("zero_identifier_is_empty_line", TRiff().Raw({0, 0, 0, 0}).U32(2).Fill(2).Raw(Fmt16).Raw(Data),
                 Concat({{"", "chankSize 2"}, Fmt16Lines, DataLines})));
    // Identifiers cut by zero bytes print up to the zero and match neither "fmt " nor "data";
    // upper-case "DATA" is not "data" either.
    Add(Complete(
        "near_miss_identifiers_do_not_match",
        TRiff().Chunk("DATA", {}).Raw({'f', 'm', 't', 0}).U32(0).Raw({'d', 0, 0, 0}).U32(0).Raw(Fmt16).Raw(Data),
        Concat({{"DATA", "chankSize 0", "fmt", "chankSize 0", "d", "chankSize 0"}, Fmt16Lines, DataLines})));
    // The pad byte behind an odd body is skipped in both walks and after "fmt ".
    Add(Complete("odd_chunks_are_padded",
                 TRiff()
                     .Chunk("LIST", TBytes(3, 'x'))
                     .Fill(1)
                     .Chunk("fmt ", FmtBody(21))
                     .Fill(1)
                     .Chunk("junk", TBytes(5, 'y'))
                     .Fill(1)
                     .Raw(Data),
                 Concat({{"LIST", "chankSize 3", "fmt ", "chankSize 21"},
                         FieldLines(),
                         {"wcbSize 0"},
                         {"junk", "chankSize 5"},
                         DataLines})));
    {
        TBytes File = WaveFile(TRiff().Raw(Fmt16).Chunk("data", {}));
        Add({"empty_data_ends_file", File, 0,
             Concat({Head(File.size()),
                     Fmt16Lines,
                     {"data", "chankSize 0", "RealFileSize : " + std::to_string(File.size())}}),
             false, 0});
    }
    {
        // The RIFF size is one less than it should be: warned, read on.
        TBytes File = WaveFile(TRiff().Raw(Fmt16).Raw(Data));
        // Offset 4 is the low byte of the little-endian RIFF size, so the stated size drops by
        // one: 44 becomes 43.
        File[4] -= 1;
        Add({"riff_size_one_short", File, 0,
             Concat({{"RIFF", "FileSize " + std::to_string(File.size() - 9), "WAVE"},
                     Fmt16Lines,
                     DataLines,
                     {"RealFileSize : " + std::to_string(File.size())}}),
             true, 8});
    }
    {
        // 4294967288 + 8 wraps to 0 in 32 bits: never equal to a real length.
        TBytes File = TRiff().Id("RIFF").U32(4294967288u).Id("WAVE").Raw(Fmt16).Raw(Data);
        Add({"riff_size_wraps", File, 0,
             Concat({{"RIFF", "FileSize 4294967288", "WAVE"},
                     Fmt16Lines,
                     DataLines,
                     {"RealFileSize : " + std::to_string(File.size())}}),
             true, 8});
    }

    // Early stops.
    Add({"shorter_than_four_bytes", TRiff().Raw({'R', 'I', 'F'}), 1, {}});
    // Early stops keep Warned false and DataSize -1, as no stream is made; the report holds only
    // what was read before the stop, so "RIFX" leaves it empty.
    Add({"not_riff", TRiff().Id("RIFX").U32(4).Id("WAVE"), 5, {}});
    Add({"riff_then_two_bytes", TRiff().Id("RIFF").Fill(2), 1, {"RIFF"}});
    Add({"riff_size_zero_eight_bytes", TRiff().Id("RIFF").U32(0), 1, {"RIFF", "FileSize 0"}});
    Add({"form_type_not_wave", TRiff().Id("RIFF").U32(4).Id("AVI "), 5, {"RIFF", "FileSize 4", "AVI "}});
    {
        // With "data" before any "fmt ", the report stops after the data lines and no stream is
        // created.
        TBytes File = WaveFile(TRiff().Chunk("LIST", {}).Raw(Data).Raw(Fmt16));
        Add({"data_before_fmt", File, 2, Concat({Head(File.size()), {"LIST", "chankSize 0"}, DataLines})});
    }
    {
        TBytes File = WaveFile(Fmt16);
        Add({"file_ends_after_fmt", File, 1, Concat({Head(File.size()), Fmt16Lines})});
    }
    {
        // Offset 16 is the low byte of the first chunk's size, after "RIFF", the size, "WAVE" and
        // "fmt ".
        TBytes File = WaveFile(TRiff().Chunk("fmt ", FmtBody(20)));
        // The "fmt " body claims more than the file holds; its 20 bytes are there.
        File[16] = 40;
        Add({"fmt_runs_past_end", File, 1,
             Concat({Head(File.size()), {"fmt ", "chankSize 40"}, FieldLines(), {"wcbSize 0"}})});
    }
    {
        // The sizes of these three cases straddle 2^31: 4294967288 and 2147483648 end the walk
        // with status 3 and no chankSize line, while 2147483647 is printed and stepped over.
        TBytes File = WaveFile(TRiff().Chunk("LIST", {}).Id("junk").U32(4294967288u).Raw(Fmt16));
        Add({"huge_chunk_in_first_walk", File, 3, Concat({Head(File.size()), {"LIST", "chankSize 0", "junk"}})});
    }
    {
        TBytes File = WaveFile(TRiff().Raw(Fmt16).Id("junk").U32(2147483648u).Raw(Data));
        Add({"huge_chunk_in_second_walk", File, 3, Concat({Head(File.size()), Fmt16Lines, {"junk"}})});
    }
    {
        // The largest allowed size is moved over: past the end, so the next read fails.
        TBytes File = WaveFile(TRiff().Raw(Fmt16).Id("junk").U32(2147483647u).Raw(Data));
        Add({"largest_chunk_size_is_skipped", File, 1,
             Concat({Head(File.size()), Fmt16Lines, {"junk", "chankSize 2147483647"}})});
    }
    {
        // Data claims 100 bytes and the file holds 8 of them: the stream keeps its size.
        TBytes File = WaveFile(TRiff().Raw(Fmt16).Id("data").U32(100).Raw(Samples));
        Add({"data_runs_past_end", File, 1, Concat({Head(File.size()), Fmt16Lines, {"data", "chankSize 100"}}), false,
             100});
    }
    {
        TBytes File = WaveFile(TRiff().Raw(Fmt16).Chunk("LIST", TBytes(4, 'z')));
        Add({"no_data_chunk", File, 1, Concat({Head(File.size()), Fmt16Lines, {"LIST", "chankSize 4"}})});
    }
    return Cases;
}

// Each case is a temporary of ReaderCases, so its bytes are moved rather than copied.
std::vector<TNamedFile> ReaderFixtures()
{
    std::vector<TNamedFile> Files;
    for (TReaderCase& Case : ReaderCases())
        Files.push_back({Case.Name, std::move(Case.Bytes)});
    return Files;
}

}  // namespace wavpeek::test
