// What check and repair make of each crafted file of CheckFixtures(), one row a file, so
// that both suites read the same list and a new fixture needs both answers.
#include "Fixtures.h"

#include <stdexcept>

namespace wavpeek::test {

namespace {

// Offsets: "fmt " at 12 (body 20); in the plain layout the chunk after it at 36, "data" last.
const std::vector<TFixtureCase> Cases = {
    {"plain", {}, false, "none", {}},
    {"odd_chunk_padded", {"pad-present@47"}, false, "none", {}},
    {"odd_chunk_unpadded", {"pad-missing@47", "riff-size-odd@4"}, false, "copy", {"riff_size@4", "pad_byte@47"}},
    {"odd_chunk_pad_nonzero", {"pad-nonzero@47", "pad-present@47"}, false, "patch", {"pad_byte@47"}},
    {"odd_data_last_unpadded", {"pad-missing@47", "riff-size-odd@4"}, false, "copy", {"riff_size@4", "pad_byte@47"}},
    {"riff_size_minus_2", {"riff-size-under@4", "chunk-past-riff-end@36"}, true, "patch", {"riff_size@4"}},
    {"riff_size_minus_1",
     {"riff-size-under@4", "riff-size-odd@4", "chunk-past-riff-end@36"},
     true,
     "patch",
     {"riff_size@4"}},
    {"riff_size_plus_1", {"riff-size-over@4", "riff-size-odd@4"}, true, "patch", {"riff_size@4"}},
    {"riff_size_plus_2", {"riff-size-over@4"}, true, "patch", {"riff_size@4"}},
    // No RIFF size can be made to cover bytes that are no chunk.
    {"trailing_bytes", {"riff-size-under@4", "trailing-bytes@48"}, true, "trailing-bytes", {}},
    {"data_overruns_file", {"chunk-overrun@36"}, true, "patch", {"data_size@40"}},
    {"huge_chunk_then_resync", {"chunk-overrun@36", "resync@44"}, true, "chunk-overrun", {}},
    {"stray_byte_between_chunks", {"stray-bytes@48", "riff-size-odd@4"}, false, "none", {}},
    {"list_too_short", {"list-short@48", "chunk-after-data@48"}, false, "none", {}},
    {"fmt_cut_after_cbsize", {"riff-size-over@4", "chunk-overrun@12", "data-missing@12"}, true, "chunk-overrun", {}},
    {"fmt_cut_by_end_of_file",
     {"riff-size-over@4", "chunk-overrun@12", "fmt-short@12", "data-missing@12"},
     true,
     "chunk-overrun",
     {}},
    {"two_fmt", {"fmt-duplicate@36"}, true, "fmt-duplicate", {}},
    {"two_data", {"data-duplicate@48"}, true, "data-duplicate", {}},
    {"data_before_fmt", {"data-before-fmt@12", "chunk-after-data@24"}, true, "data-before-fmt", {}},
    {"no_fmt_no_data", {"fmt-missing@12", "data-missing@12"}, true, "fmt-missing", {}},
    {"extensible_inconsistent",
     {"block-align@32", "byte-rate@28", "valid-bits-above-container@38", "channel-mask@40"},
     true,
     "block-align",
     {}},
    {"pcm_odd_bits_partial_frame", {"pcm-bits@34", "data-partial-frame@40"}, false, "none", {}},
    {"zero_channels_zero_rate", {"channels-zero@22", "rate-zero@24"}, true, "channels-zero", {}},
    {"cbsize_overruns_fmt", {"cbsize-overrun@36"}, true, "cbsize-overrun", {}},
    {"list_info_odd_text", {"chunk-after-data@48", "pad-present@73"}, false, "none", {}},
    {"list_child_overruns_list", {"chunk-after-data@48", "chunk-overrun@60"}, true, "chunk-overrun", {}},
    {"writer_layout", {"fmt-extra-bytes@38"}, false, "none", {}},
    {"rifx", {}, false, "none", {}},
    {"rf64_small", {}, false, "none", {}},
    {"rf64_table_huge", {"chunk-overrun@84", "resync@92"}, true, "chunk-overrun", {}},
    // The stated RIFF end hides nothing: the chunks after it are found and said to lie beyond it.
    {"riff_size_zero",
     {"riff-size-under@4", "chunk-past-riff-end@12", "chunk-past-riff-end@36"},
     true,
     "patch",
     {"riff_size@4"}},
    // One diagnostic for a header never finalised; no RIFF size, odd size, overrun or partial frame.
    {"placeholder_minus_one", {"header-not-finalised@40"}, false, "patch", {"riff_size@4", "data_size@40"}},
    {"placeholder_7ffff000", {"header-not-finalised@40"}, false, "patch", {"riff_size@4", "data_size@40"}},
    {"placeholder_80000000", {"header-not-finalised@40"}, false, "patch", {"riff_size@4", "data_size@40"}},
    {"placeholder_zero", {"header-not-finalised@40"}, false, "patch", {"riff_size@4", "data_size@40"}},
    {"placeholder_stale_size", {"header-not-finalised@40"}, false, "patch", {"riff_size@4", "data_size@40"}},
    {"cut_to_a_tenth", {"riff-size-over@4", "chunk-overrun@36"}, true, "patch", {"riff_size@4", "data_size@40"}},
    // Block-coded: "fmt " at 12, then "fact" (its sample length at 48) and "data".
    {"ima_adpcm", {}, false, "none", {}},
    {"ima_adpcm_byte_rate_wrong", {"byte-rate@28"}, false, "none", {}},
    {"ima_adpcm_fact_wrong", {"fact-mismatch@48"}, false, "patch", {"fact_sample_length@48"}},
    {"ima_adpcm_no_fact", {"fact-missing@40"}, false, "none", {}},
    {"ima_adpcm_samples_per_block_wrong", {"samples-per-block@38"}, false, "none", {}},
    {"ima_adpcm_extensible", {}, false, "none", {}},
    {"ms_adpcm", {}, false, "none", {}},
    {"ms_adpcm_byte_rate_and_fact_wrong",
     {"byte-rate@28", "fact-mismatch@78"},
     false,
     "patch",
     {"fact_sample_length@78"}},
    {"ms_adpcm_no_fact_table_wrong", {"adpcm-coefficients@40", "fact-missing@70"}, false, "none", {}},
    {"gsm_without_extension", {"samples-per-block@12"}, false, "none", {}},
    {"zero_run_between_chunks", {"zero-run@36"}, false, "none", {}},
    // "LIST" at 36 with a child of odd size 5 that lost its pad byte, and its own pad byte at 77:
    // the child's pad byte goes in; the list's own is not needed then.
    {"list_child_unpadded",
     {"pad-missing@61", "pad-present@77"},
     false,
     "copy",
     {"chunk_size@40", "pad_byte@61", "pad_byte@77"}},
    {"list_last_child_unpadded",
     {"pad-missing@77", "pad-present@77"},
     false,
     "patch",
     {"chunk_size@40", "pad_byte@77", "pad_byte@77"}},
    {"placeholder_odd_bytes",
     {"header-not-finalised@40", "data-partial-frame@40"},
     false,
     "copy",
     {"riff_size@4", "data_size@40", "pad_byte@51"}},
    {"ima_adpcm_unfinalised",
     {"header-not-finalised@56"},
     false,
     "patch",
     {"riff_size@4", "fact_sample_length@48", "data_size@56"}},
    {"rf64_unfinalised",
     {"header-not-finalised@76"},
     false,
     "patch",
     {"ds64_riff_size@20", "ds64_data_size@28", "ds64_sample_count@36"}},
    {"rifx_cut", {"riff-size-over@4", "chunk-overrun@36"}, true, "patch", {"riff_size@4", "data_size@40"}},
    {"not_riff", {"not-riff@0"}, true, "not-riff", {}},
    {"head_cut", {"head-short@0"}, true, "head-short", {}},
    // The decoded chunks, good and bad: most stand between "fmt " and "data", at 36 with their
    // body at 44. What they say is for check; their sizes are sound.
    {"bext_v2_before_fmt", {}, false, "none", {}},
    {"bext_short_bad_dates",
     {"chunk-short@36", "date-time-format@364", "date-time-format@374", "bext-version@390"},
     false,
     "none",
     {}},
    {"cart_good", {}, false, "none", {}},
    {"cart_short_bad_date", {"chunk-short@36", "date-time-format@514"}, false, "none", {}},
    {"ixml_good", {}, false, "none", {}},
    {"axml_malformed", {"xml-malformed@63"}, false, "none", {}},
    {"cue_labels_good", {}, false, "none", {}},
    {"cue_labels_bad",
     {"cue-id-duplicate@36", "cue-count@44", "cue-past-data-end@96", "label-without-cue@132", "chunk-short@150"},
     false,
     "none",
     {}},
    {"smpl_good", {}, false, "none", {}},
    {"smpl_bad", {"smpl-loop-count@72", "loop-range@80", "loop-past-data-end@80"}, false, "none", {}},
    {"inst_good", {"pad-present@51"}, false, "none", {}},
    {"inst_bad", {"inst-range@44", "pad-present@51"}, false, "none", {}},
    {"acid_good", {}, false, "none", {}},
    {"acid_bad_tempo", {"acid-tempo@64"}, false, "none", {}},
    {"peak_good", {}, false, "none", {}},
    {"peak_bad", {"peak-channels@36", "peak-past-data-end@56"}, false, "none", {}},
    {"md5_good", {}, false, "none", {}},
    {"md5_printed", {}, false, "none", {}},
    {"md5_wrong", {}, false, "none", {}},  // compared only when verification is asked for
    {"junk_zero", {}, false, "none", {}},
    {"padding_pad_nonzero", {"padding-nonzero@66"}, false, "none", {}},
    {"id3_v22", {}, false, "none", {}},
    {"id3_v23", {}, false, "none", {}},
    {"id3_v24", {}, false, "none", {}},
    {"id3_bad_sizes", {"id3-size@50", "id3-frame@54", "id3-frame@66"}, false, "none", {}},
    {"id3_not_a_tag", {"id3-header@44"}, false, "none", {}},

    // Where the samples of "data" end: "data" at 36, its body at 44; after 8 bytes of
    // samples, "cue " at 52 and "LIST" at 88 run to the end of the file; they stay chunks.
    {"data_size_over_chunks_after",
     {"data-size-wrong@40", "chunk-after-data@52", "chunk-after-data@88"},
     true,
     "patch",
     {"data_size@40"}},
    {"data_size_into_chunks_after",
     {"data-size-wrong@40", "chunk-after-data@52", "chunk-after-data@88"},
     true,
     "patch",
     {"data_size@40"}},
    {"unfinalised_chunks_after",
     {"header-not-finalised@40", "chunk-after-data@52", "chunk-after-data@88"},
     false,
     "patch",
     {"riff_size@4", "data_size@40"}},
    {"unfinalised_reserved_chunks_after",
     {"header-not-finalised@76", "chunk-after-data@88", "chunk-after-data@124"},
     false,
     "patch",
     {"riff_size@4", "data_size@76"}},
    {"unfinalised_chain_short_of_end", {"header-not-finalised@40"}, false, "patch", {"riff_size@4", "data_size@40"}},
    {"pad_missing_before_data_silent",
     {"pad-missing@47", "riff-size-odd@4", "pad-present@120"},
     false,
     "copy",
     {"riff_size@4", "pad_byte@47"}},
    // Neither reading of byte 47 is proven: it stays as it is.
    {"pad_undecided",
     {"pad-nonzero@47", "pad-undecided@47", "pad-present@47", "pad-missing@87", "riff-size-odd@4"},
     false,
     "pad-undecided",
     {}},
    {"sizes_from_last_update", {"data-size-wrong@40"}, true, "patch", {"riff_size@4", "data_size@40"}},
    {"stale_sizes_then_known_id", {"riff-size-under@4", "trailing-bytes@52"}, true, "trailing-bytes", {}},
    {"cut_riff_size_short_of_data",
     {"riff-size-over@4", "chunk-overrun@36"},
     true,
     "patch",
     {"riff_size@4", "data_size@40"}},
    // "fact" as a decoder counts the samples: 2 x 505 + 193 of the partial block.
    {"ima_adpcm_cut_in_last_block",
     {"riff-size-over@4", "chunk-overrun@52"},
     true,
     "patch",
     {"riff_size@4", "fact_sample_length@48", "data_size@56"}},
    // A zeroed "fmt " at 650, after "bext", or at 12: rebuilt only with --reconstruct.
    {"fmt_zeroed_bext_history", {"block-align@670", "channels-zero@660", "rate-zero@662"}, true, "channels-zero", {}},
    {"fmt_zeroed_unfinalised",
     {"block-align@670", "channels-zero@660", "header-not-finalised@678", "rate-zero@662"},
     true,
     "channels-zero",
     {}},
    {"fmt_zeroed_no_evidence", {"block-align@32", "channels-zero@22", "rate-zero@24"}, true, "channels-zero", {}},
    {"unfinalised_odd_chunks_after",
     {"header-not-finalised@40", "chunk-after-data@51", "chunk-after-data@87"},
     false,
     "copy",
     {"riff_size@4", "data_size@40", "pad_byte@51"}},
    // Its bytes go to a side file only with --reconstruct.
    {"list_cut_after_data",
     {"riff-size-over@4", "chunk-after-data@52", "chunk-after-data@88", "chunk-overrun@88"},
     true,
     "chunk-overrun",
     {}},
    // Without --reconstruct, refusals that name the evidence found: iXML, bext's coding history.
    {"fmt_zeroed_ixml", {"block-align@254", "channels-zero@244", "rate-zero@246"}, true, "channels-zero", {}},
    {"fmt_zeroed_sources_disagree",
     {"block-align@892", "channels-zero@882", "rate-zero@884"},
     true,
     "channels-zero",
     {}},
    {"fmt_missing_bext_history", {"data-before-fmt@650", "fmt-missing@12"}, true, "fmt-missing", {}},
    // The samples at 896 read as a chunk that overruns the file; "cue " at 1096 is found again.
    {"data_header_missing", {"chunk-overrun@896", "data-missing@12", "id-unprintable@896"}, true, "data-missing", {}},
    {"data_header_missing_chunks_after",
     {"chunk-overrun@896", "data-missing@12", "id-unprintable@896", "resync@904"},
     true,
     "data-missing",
     {}},
    {"fmt_and_data_header_missing",
     {"chunk-overrun@872", "data-missing@12", "fmt-missing@12", "id-unprintable@872"},
     true,
     "fmt-missing",
     {}},
    {"head_zeroed_reference", {}, false, "none", {}},
    {"head_zeroed", {"not-riff@0"}, true, "not-riff", {}},
};

}  // namespace

const std::vector<TFixtureCase>& FixtureCases()
{
    return Cases;
}

const TBytes& CheckFixture(const std::string& Name)
{
    static const std::vector<TNamedFile> All = CheckFixtures();
    for (const TNamedFile& File : All)
        if (File.Name == Name)
            return File.Bytes;
    throw std::invalid_argument("no fixture " + Name);
}

void PrintTo(const TFixtureCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

}  // namespace wavpeek::test
