// Well-formed UTF-8: the one rule behind names on the terminal, names in JSON and the
// texts decoded from chunk bodies.
#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The three bytes that ReplaceInvalidUtf8 puts in place of each byte it rejects, as the expected
// outputs show.
const std::string Fffd = "\xEF\xBF\xBD";

// Each case pairs raw bytes with whether they are well-formed and with the text after replacement.
// A rejected sequence becomes one replacement per byte, never one per sequence, so an overlong
// pair yields two and a surrogate three.
TEST(Utf8, WellFormedSequencesOnlyEachBadByteReplacedAlone)
{
    const struct {
        const char* Name;
        std::string Raw;
        bool Valid;
        std::string Replaced;
    } Cases[] = {
        {"empty", "", true, ""},
        {"ascii_and_controls", "a\n\x7f", true, "a\n\x7f"},
        {"two_three_four_bytes", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xb5", true, "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xb5"},
        {"c1_control_is_well_formed", "\xc2\x9b", true, "\xc2\x9b"},
        {"highest_code_point", "\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},
        {"latin1_byte", "\xff.", false, Fffd + "."},
        {"lone_continuation",
         "\x80"
         "a",
         false, Fffd + "a"},
        {"overlong_two", "\xc0\xaf", false, Fffd + Fffd},
        {"overlong_three", "\xe0\x80\xaf", false, Fffd + Fffd + Fffd},
        {"surrogate", "\xed\xa0\x80", false, Fffd + Fffd + Fffd},
        {"above_10ffff", "\xf4\x90\x80\x80", false, Fffd + Fffd + Fffd + Fffd},
        {"lead_f5", "\xf5\x80\x80\x80", false, Fffd + Fffd + Fffd + Fffd},
        // A cut sequence: each of its bytes alone, and the byte after it starts afresh.
        {"cut_then_ascii",
         "\xe2\x82"
         "A",
         false, Fffd + Fffd + "A"},
        {"cut_at_end", "a\xf0\x9f\x8e", false, "a" + Fffd + Fffd + Fffd},
    };
    for (const auto& Case : Cases) {
        // The trace tags both checks with the case name, since the expected strings do not print
        // readably.
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(wavpeek::IsValidUtf8(Case.Raw), Case.Valid);
        EXPECT_EQ(wavpeek::ReplaceInvalidUtf8(Case.Raw), Case.Replaced);
    }
}

TEST(Utf8, AppendsEachLengthOfCodePoint)
{
    std::string Out;
    // One code point of each encoded length, one to four bytes, and then the highest, whose four
    // bytes match the highest_code_point case above.
    for (const char32_t C : {U'A', U'\u00e9', U'\u65e5', U'\U0001F3B5', U'\U0010FFFF'})
        wavpeek::AppendUtf8(Out, C);
    EXPECT_EQ(Out, "A\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbf");
}

}  // namespace
