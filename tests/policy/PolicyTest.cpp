// The policy library: reading a policy file, each operator and the and/or levels as the
// archive tools combine them, the fields worked out from a crafted file with their
// offsets, our own track, and a policy written from a reference file.
#include "Policy.h"

#include "Fixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace wavpeek;
using namespace wavpeek::policy;
using namespace wavpeek::test;

namespace {

// Builds one rule element named "Track/Field", for any occurrence. The operator is escaped because
// it lands in an attribute; for example "<=" becomes "&lt;=". Extra is inserted as raw attributes,
// and Value becomes the element's text unescaped.
std::string Rule(std::string_view Track, std::string_view Field, std::string_view Operator, std::string_view Value = {},
                 std::string_view Extra = {})
{
    std::string Escaped;
    for (const char C : Operator)
        Escaped += C == '<' ? "&lt;" : C == '>' ? "&gt;" : std::string(1, C);
    return "<rule name=\"" + std::string(Track) + "/" + std::string(Field) + "\" value=\"" + std::string(Field) +
           "\" tracktype=\"" + std::string(Track) + "\" occurrence=\"*\" operator=\"" + Escaped + "\" " +
           std::string(Extra) + ">" + std::string(Value) + "</rule>\n";
}

// The policy is always named "p"; Extra carries attributes such as a level.
std::string Policy(std::string_view Type, const std::string& Body, std::string_view Extra = {})
{
    return "<policy type=\"" + std::string(Type) + "\" name=\"p\" " + std::string(Extra) + ">\n" + Body + "</policy>\n";
}

// 96 kHz, 24 bits in WAVE_FORMAT_EXTENSIBLE, stereo; "bext" version 2, LIST "INFO" with
// a title and two engineers, 100 frames of samples, then Tail.
TBytes Archived(const TBytes& Tail = {})
{
    TRiff Fmt;
    // Tag 0xFFFE, 2 channels, 96000 Hz, 576000 bytes a second, block align 6, 24 bits, 22
    // extension bytes, 24 valid bits and channel mask 3. What follows is the sub-format, which
    // PolicyFields expects as CodecID.
    Fmt.U16(0xFFFE).U16(2).U32(96000).U32(96000 * 6).U16(6).U16(24).U16(22).U16(24).U32(3);
    Fmt.U32(1).U16(0).U16(0x10).Raw({0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    TRiff Info;
    // Each subchunk body has an even length; for example, "Take" plus two zeros is 6 bytes.
    // PolicyFields expects Title "Take" and EncodedBy "A / B" from these.
    Info.Id("INFO").Chunk("INAM", {'T', 'a', 'k', 'e', 0, 0}).Chunk("IENG", {'A', 0}).Chunk("ITCH", {'B', 0});
    // A basic SMPTE UMID, so that the EBU's rules find nothing to say of the bext.
    TBytes Bext = BextBody(2);
    const TBytes Umid = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20, 0x13};
    // The 13 bytes overwrite the bext body from offset 348.
    std::copy(Umid.begin(), Umid.end(), Bext.begin() + 348);
    // 600 data bytes are 100 frames of 6 bytes. Tail goes straight after the data chunk, at offset
    // 1352.
    return WaveFile(
        TRiff().Chunk("fmt ", Fmt).Chunk("bext", Bext).Chunk("LIST", Info).Chunk("data", TBytes(600, 0x11)).Raw(Tail));
}

// The map is filled with emplace, so when two rules share a name, the first entry is kept.
struct TJudged {
    TVerdict Verdict;
    std::map<std::string, TEntry> Rules;  // by name
};

TJudged Judge(const std::string& Xml, const TBytes& File, const check::TCheckOptions& Options = {},
              const std::string& Name = "take.wav")
{
    // Every parsed policy stays alive until the program ends, so the entries in a returned TJudged
    // can still be read after Judge returns.
    static std::vector<TPolicy> Kept;  // the entries point into the policy
    Kept.push_back(ParsePolicy(Xml));
    const check::TCheckResult Result = check::CheckBytes(File, Options);
    TJudged J{Evaluate(Kept.back(), {Result, Name}), {}};
    // Entries with no Rule belong to policies and are left out of the map.
    for (const TEntry& Entry : J.Verdict.Entries)
        if (Entry.Rule != nullptr)
            J.Rules.emplace(Entry.Rule->Name, Entry);
    return J;
}

TEST(PolicyRead, NestsPoliciesAndRulesInDocumentOrder)
{
    const TPolicy P =
        ParsePolicy("<?xml version=\"1.0\"?>\n" +
                    Policy("and", "<description>House rules</description>\n" + Rule("Audio", "Channels", "=", "2") +
                                      Policy("or",
                                             Rule("Audio", "SamplingRate", "=", "96000") +
                                                 Rule("Audio", "SamplingRate", "=", "48000"),
                                             "level=\"warn\"") +
                                      Rule("General", "extra[1]/bext_Present", "exists")));
    EXPECT_FALSE(P.Or);
    EXPECT_EQ(P.Description, "House rules");
    // True marks a rule and false a policy, in document order: the Channels rule, the "or" policy,
    // then the exists rule.
    EXPECT_EQ(P.Order, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(P.Policies.size(), 1u);
    EXPECT_TRUE(P.Policies[0].Or);
    EXPECT_EQ(P.Policies[0].Level, TLevel::Warn);
    EXPECT_EQ(P.Policies[0].Rules[1].Requested, "48000");
    // Rules holds only direct children, so Rules[1] is the exists rule, not one inside the nested
    // policy.
    EXPECT_EQ(P.Rules[1].Operator, TOperator::Exists);
    EXPECT_EQ(P.Rules[1].Line, 9);
    EXPECT_TRUE(RulesNotEvaluated(P).empty());
}

TEST(PolicyRead, RefusesWhatWouldNeverHoldUnnoticed)
{
    // Each input must be refused with an EPolicyError whose message contains the paired text;
    // these cover an unknown operator, type or level, an unknown code, field or rule set, a wrong
    // root element, malformed XML and empty input.
    const std::pair<std::string, std::string> Cases[] = {
        {Policy("and", Rule("Audio", "Format", "contains", "PCM")), "line 2: the operator \"contains\""},
        {Policy("xor", ""), "line 1: the policy type \"xor\""},
        {Policy("and", Rule("Audio", "Format", "=", "PCM", "level=\"severe\"")), "line 2: the level \"severe\""},
        {Policy("and", Rule("wavpeek", "Diagnostic/no-such-code", "must not exist")), "no diagnostic has the code"},
        {Policy("and", Rule("wavpeek", "Chunks/bext", "exists")), "wavpeek/Chunks/bext: not a field of ours"},
        {Policy("and", Rule("wavpeek", "Rules/iso", "=", "0")), "the rule sets are"},
        {"<rules/>", "not <policy>"},
        {Policy("and", "<rule>"), "line 2: mismatched tag"},
        {"", "no element found"},
    };
    for (const auto& [Xml, Message] : Cases) {
        try {
            ParsePolicy(Xml);
            // Reached only if parsing succeeded, which counts as a failure.
            ADD_FAILURE() << Xml << " was read";
        } catch (const EPolicyError& E) {
            EXPECT_NE(std::string(E.what()).find(Message), std::string::npos) << E.what();
        }
    }
}

TEST(PolicyRead, ReadsAFileAndNamesItInErrors)
{
    TTempDir Dir;
    WriteFileBytes(Dir.File("p.xml"), TBytes{'<', 'x', '/', '>'});
    EXPECT_THROW(ReadPolicy(Dir.File("missing.xml")), EPolicyError);
    try {
        ReadPolicy(Dir.File("p.xml"));
        ADD_FAILURE();
    } catch (const EPolicyError& E) {
        // rfind with position 0 is a prefix test: the message must begin with the path followed by
        // ": ".
        EXPECT_EQ(std::string(E.what()).rfind(Dir.File("p.xml") + ": ", 0), 0u) << E.what();
    }
}

// Each operator on a field the file has and on one it lacks; numbers compare as numbers
// ("0.5" is "0.500"), other text byte by byte, case and spaces counting.
TEST(PolicyOperators, FollowTheirMeaning)
{
    struct TCase {
        std::string Field, Operator, Value;
        bool Holds;
    };
    // When a value is not a number, comparison is by text. For example, "96000" < "a" holds
    // because '9' sorts before 'a', and "PCM" > "A" because 'P' follows 'A'. On the absent
    // Format_Profile, only "must not exist" and "must not start with" pass.
    const TCase Cases[] = {
        {"Channels", "=", "2", true},
        {"Channels", "=", "+2.0", true},
        {"Channels", "!=", "1", true},
        {"Channels", "!=", "2", false},
        {"SamplingRate", "<", "96001", true},
        {"SamplingRate", "<", "96000", false},
        {"SamplingRate", "<=", "96000", true},
        {"SamplingRate", ">", "9.6e4", false},
        {"SamplingRate", ">=", "96000", true},
        {"SamplingRate", "<", "a", true},
        {"Format", "=", "pcm", false},
        {"Format", "=", " PCM ", false},
        {"Format", ">", "A", true},
        {"Format", "<", "A", false},
        {"Format", "starts with", "PC", true},
        {"Format", "must not start with", "PC", false},
        {"Format", "exists", "", true},
        {"Format", "must not exist", "", false},
        {"Format_Profile", "exists", "", false},
        {"Format_Profile", "must not exist", "", true},
        {"Format_Profile", "=", "", false},
        {"Format_Profile", "!=", "Float", false},
        {"Format_Profile", "starts with", "", false},
        {"Format_Profile", "must not start with", "F", true},
    };
    for (const TCase& C : Cases) {
        // Each case is judged as a one-rule "and" policy on the same file, and must pass exactly
        // when Holds is true.
        const TJudged J = Judge(Policy("and", Rule("Audio", C.Field, C.Operator, C.Value)), Archived());
        EXPECT_EQ(J.Verdict.Outcome, C.Holds ? TOutcome::Pass : TOutcome::Fail)
            << C.Field << " " << C.Operator << " " << C.Value;
    }
}

// "and" takes the worst, "or" the best, a level turns a failure into a warning or a
// note, and a rule on a field not derived leaves the outcome open only where it decides.
TEST(PolicyOperators, CombineLevelsAndRulesNotEvaluated)
{
    const std::string Pass = Rule("Audio", "Channels", "=", "2"), Fail = Rule("Audio", "Channels", "=", "9");
    const std::string Warn = Rule("Audio", "Channels", "=", "9", "level=\"warn\"");
    const std::string Info = Rule("Audio", "Channels", "=", "9", "level=\"info\"");
    // Encoded_Library_Name is a field not derived for this file, so this rule can only be
    // NotEvaluated.
    const std::string Unknown = Rule("Audio", "Encoded_Library_Name", "=", "x");
    // A failure decides "and" whatever the unknown rule would give, and a pass decides "or"; only
    // where the unknown rule could change the result is the outcome NotEvaluated. An empty "or"
    // passes.
    const std::pair<std::string, TOutcome> Cases[] = {
        {Policy("and", Info + Pass), TOutcome::Info},
        {Policy("and", Warn + Info), TOutcome::Warn},
        {Policy("or", Fail + Warn), TOutcome::Warn},
        {Policy("or", Warn + Info), TOutcome::Info},
        {Policy("or", Fail + Pass), TOutcome::Pass},
        {Policy("or", ""), TOutcome::Pass},
        {Policy("and", Fail, "level=\"warn\""), TOutcome::Warn},
        {Policy("and", Pass + Unknown), TOutcome::NotEvaluated},
        {Policy("and", Fail + Unknown), TOutcome::Fail},
        {Policy("or", Pass + Unknown), TOutcome::Pass},
        {Policy("or", Fail + Unknown), TOutcome::NotEvaluated},
        {Policy("and", Policy("or", Fail + Fail) + Pass), TOutcome::Fail},
    };
    for (const auto& [Xml, Outcome] : Cases)
        EXPECT_EQ(Judge(Xml, Archived()).Verdict.Outcome, Outcome) << Xml;
    const TJudged J = Judge(Policy("and", Pass + Unknown), Archived());
    EXPECT_EQ(J.Rules.at("Audio/Encoded_Library_Name").Outcome, TOutcome::NotEvaluated);
    // A rule that was not evaluated carries no found value.
    EXPECT_FALSE(J.Rules.at("Audio/Encoded_Library_Name").Found);
}

// The fields as the reader gives them for this file, and the offsets they come from:
// "fmt " at 12 (its body at 20), "bext" at 60 (body at 68), LIST at 698 with "INAM" at
// 710, "IENG" at 724 and "ITCH" at 734, "data" at 744, 1352 bytes in all.
TEST(PolicyFields, AsTheReaderGivesThem)
{
    // Offsets follow the layout above. Channels is at 22, the fmt body plus 2; Sign comes from
    // bits per sample at 34; BitDepth from valid bits at 38; positions from the mask at 40; the
    // sub-format is at 44. -1 marks values with no offset. The expected numbers agree with each
    // other: 1352 × 8 / 0.001 = 10816000; 96000 × 24 × 2 = 4608000; 1352 − 600 = 752; 600 / 6 =
    // 100.
    const std::tuple<std::string, std::string, std::string, long long> Cases[] = {
        {"General", "Format", "Wave", 8},
        {"General", "Format_Settings", "WaveFormatExtensible", 20},
        {"General", "FileExtension", "wav", -1},
        {"General", "FileSize", "1352", -1},
        {"General", "Duration", "0.001", 748},
        {"General", "OverallBitRate", "10816000", -1},
        {"General", "StreamSize", "752", -1},
        {"General", "Title", "Take", 718},
        {"General", "Track", "Take", 718},
        {"General", "EncodedBy", "A / B", 732},
        {"General", "Producer", "wavpeek", 68 + 256},
        {"General", "Description", "Take 1", 68},
        {"General", "Encoded_Date", "2024-05-01 12:34:56", 68 + 320},
        {"General", "Encoded_Library_Settings", "A=PCM,F=44100,W=16,M=mono", 68 + 602},
        {"General", "extra[1]/bext_Version", "2", 68 + 346},
        {"General", "extra[1]/Producer_Reference", "REF-0001", 68 + 288},
        {"Audio", "Format", "PCM", 20 + 24},
        {"Audio", "Format_Settings_Endianness", "Little", 44},
        {"Audio", "Format_Settings_Sign", "Signed", 20 + 14},
        {"Audio", "CodecID", "00000001-0000-0010-8000-00AA00389B71", 44},
        {"Audio", "BitRate", "4608000", 20 + 8},
        {"Audio", "Channels", "2", 22},
        {"Audio", "ChannelPositions", "Front: L R", 40},
        {"Audio", "ChannelLayout", "L R", 40},
        {"Audio", "SamplingRate", "96000", 24},
        {"Audio", "SamplingCount", "100", 748},
        {"Audio", "BitDepth", "24", 38},
        {"Audio", "Delay", "1653.750000000", 68 + 338},
        {"Audio", "Delay_Source", "Container (bext)", 60},
        {"Audio", "StreamSize", "600", 748},
        {"Audio", "extra[1]/LoudnessValue", "-23.00", 68 + 412},
        {"Audio", "extra[1]/MaxTruePeakLevel", "-1.00", 68 + 416},
    };
    std::string Rules;
    for (const auto& [Track, Field, Value, Offset] : Cases)
        Rules += Rule(Track, Field, "=", Value);
    // All rules sit in one "and" policy, so the final Pass also requires every value to match.
    const TJudged J = Judge(Policy("and", Rules), Archived());
    for (const auto& [Track, Field, Value, Offset] : Cases) {
        const TEntry& E = J.Rules.at(Track + "/" + Field);
        ASSERT_TRUE(E.Found) << Field;
        EXPECT_EQ(E.Found->Text, Value) << Track << "/" << Field;
        // value_or(-1) turns a missing offset into the -1 in the table.
        EXPECT_EQ(E.Found->Offset.value_or(-1), Offset) << Track << "/" << Field;
    }
    EXPECT_EQ(J.Verdict.Outcome, TOutcome::Pass);
}

// Plain PCM with a pad byte, the formats the reader names by profile, and what it does
// not name at all.
TEST(PolicyFields, FollowTheFormat)
{
    // A mono file at 8000 Hz with Data zero bytes of samples. Fill appends one pad byte when Data
    // is odd.
    const auto File = [](std::int16_t Tag, std::uint16_t Bits, std::size_t Data) {
        return WaveFile(TRiff()
                            .Chunk("fmt ", FmtBody(16, Tag, 1, 8000, Bits / 8, Bits))
                            .Chunk("data", TBytes(Data, 0))
                            .Fill(Data % 2));
    };
    // For 4001 data bytes, StreamSize and SamplingCount are expected as 4002, one more than the
    // data bytes. Tag 0x55 is given "?", which marks a format the reader does not name.
    const std::tuple<TBytes, std::string, std::string, std::string> Cases[] = {
        {File(1, 8, 4001), "Format_Settings_Sign", "Unsigned", "4002"},
        {File(1, 8, 4001), "SamplingCount", "4002", "4002"},
        {File(3, 32, 400), "Format_Profile", "Float", "400"},
        {File(6, 8, 400), "Format", "ADPCM", "400"},
        {File(6, 8, 400), "Format_Profile", "A-Law", "400"},
        {File(0x55, 8, 400), "Format", "?", "400"},
    };
    for (const auto& [Bytes, Field, Value, Size] : Cases) {
        const TJudged J =
            Judge(Policy("and", Rule("Audio", Field, "=", Value) + Rule("Audio", "StreamSize", "=", Size)), Bytes);
        const TEntry& E = J.Rules.at("Audio/" + Field);
        if (Value == "?") {
            // An unnamed format leaves the rule NotEvaluated rather than failed.
            EXPECT_EQ(E.Outcome, TOutcome::NotEvaluated) << Field;
            continue;
        }
        EXPECT_EQ(J.Verdict.Outcome, TOutcome::Pass) << Field << " " << (E.Found ? E.Found->Text : "absent");
    }
    // No extension, no video track, a second audio track: absent, and so judged.
    const TJudged J = Judge(Policy("and", Rule("General", "FileExtension", "must not exist") +
                                              Rule("Video", "Format", "must not exist") +
                                              "<rule name=\"second\" value=\"Format\" tracktype=\"Audio\" "
                                              "occurrence=\"2\" operator=\"exists\"/>"),
                            Archived(), {}, "dir.d/take");
    // "dir.d/take" has a dot only in its folder name, so the file has no extension.
    EXPECT_EQ(J.Rules.at("General/FileExtension").Outcome, TOutcome::Pass);
    EXPECT_EQ(J.Rules.at("Video/Format").Outcome, TOutcome::Pass);
    // Occurrence "2" asks for a second audio track, which this file lacks, so "exists" fails.
    EXPECT_EQ(J.Rules.at("second").Outcome, TOutcome::Fail);
}

// Our track: errors (after --accept), a code, chunks and their order, the digest
// verified or not, the EBU's rules.
TEST(PolicyOwnTrack, SaysWhatTheReaderCannot)
{
    const TBytes Plain = Archived();
    check::TCheckOptions Hash;
    Hash.Hash = true;
    // With Hash set, the check fills DataMd5, which is dereferenced here.
    const auto Digest = *check::CheckBytes(Plain, Hash).DataMd5;
    // The chunk holds the digest as a little-endian 128-bit number.
    const TBytes Signed = Archived(TRiff().Chunk("MD5 ", TBytes(Digest.rbegin(), Digest.rend())));
    // Flipping the lowest bit of the file's last byte changes the stored digest, so verification
    // must report a mismatch.
    TBytes Wrong = Signed;
    Wrong.back() ^= 1;
    check::TCheckOptions Verify;
    Verify.Verify = true;
    Verify.Rules = check::TRules::Ebu;

    const std::string Rules = Rule("wavpeek", "Errors", "=", "0") + Rule("wavpeek", "Chunk/MD5", "exists") +
                              Rule("wavpeek", "List/INFO", "must not exist") +
                              Rule("wavpeek", "Before/bext/data", "=", "Yes") +
                              Rule("wavpeek", "MD5", "=", "Verified") + Rule("wavpeek", "Rules/ebu", "=", "0") +
                              Rule("wavpeek", "Diagnostic/md5-mismatch", "must not exist") +
                              Rule("wavpeek", "ChunkOrder", "starts with", "fmt bext LIST data");
    const TPolicy Parsed = ParsePolicy(Policy("and", Rules));
    // NeedsOf reads from the own-track rules that verification and the EBU rules are needed;
    // PolicyProbe passes exactly these to CheckFile.
    EXPECT_TRUE(NeedsOf(Parsed).Verify);
    EXPECT_EQ(NeedsOf(Parsed).Rules, check::TRules::Ebu);

    const TJudged Good = Judge(Policy("and", Rules), Signed, Verify);
    EXPECT_EQ(Good.Rules.at("wavpeek/Errors").Outcome, TOutcome::Pass);
    // The MD5 chunk starts at 1352, just after the data chunk.
    EXPECT_EQ(Good.Rules.at("wavpeek/Chunk/MD5").Found->Offset, 1352u);
    // INFO is found at 698, so "must not exist" fails while the whole file still matches the other
    // rules.
    EXPECT_EQ(Good.Rules.at("wavpeek/List/INFO").Outcome, TOutcome::Fail);
    EXPECT_EQ(Good.Rules.at("wavpeek/List/INFO").Found->Offset, 698u);
    EXPECT_EQ(Good.Rules.at("wavpeek/Before/bext/data").Found->Text, "Yes");
    EXPECT_EQ(Good.Rules.at("wavpeek/MD5").Found->Text, "Verified");
    EXPECT_EQ(Good.Rules.at("wavpeek/Rules/ebu").Outcome, TOutcome::Pass);
    EXPECT_EQ(Good.Rules.at("wavpeek/ChunkOrder").Outcome, TOutcome::Pass);

    const TJudged Bad = Judge(Policy("and", Rules), Wrong, Verify);
    EXPECT_EQ(Bad.Rules.at("wavpeek/MD5").Found->Text, "Mismatch");
    EXPECT_EQ(Bad.Rules.at("wavpeek/Errors").Outcome, TOutcome::Fail);
    // 1360 is the MD5 chunk's body, 8 bytes past its header at 1352.
    EXPECT_EQ(Bad.Rules.at("wavpeek/Errors").Found->Offset, 1360u);
    EXPECT_EQ(Bad.Rules.at("wavpeek/Diagnostic/md5-mismatch").Outcome, TOutcome::Fail);
    // An accepted code weighs nothing in the error count, as in the exit status.
    const std::set<check::TCode> Accepted = {check::TCode::Md5Mismatch};
    // The third member of the evaluation input is the set of accepted codes.
    const TPolicy P = ParsePolicy(Policy("and", Rule("wavpeek", "Errors", "=", "0")));
    const check::TCheckResult Result = check::CheckBytes(Wrong, Verify);
    // The same wrong file now passes "Errors = 0" because its one error is accepted.
    EXPECT_EQ(Evaluate(P, {Result, "x.wav", &Accepted}).Outcome, TOutcome::Pass);
    // Unverified when the samples were not read.
    EXPECT_EQ(Judge(Policy("and", Rule("wavpeek", "MD5", "=", "Verified")), Signed).Rules.at("wavpeek/MD5").Found->Text,
              "Unverified");
}

// A policy from a reference file holds for that file, is read back as written, and
// fails for a file with another rate.
TEST(PolicyCreate, HoldsForItsReference)
{
    const check::TCheckResult Result = check::CheckBytes(Archived());
    // The name holds "&" and spaces, so it must survive escaping when written and when read back.
    const std::string Xml = CreatePolicy({Result, "ref & co.wav"}, "ref & co.wav");
    const TPolicy P = ParsePolicy(Xml);
    EXPECT_EQ(P.Name, "ref & co.wav");
    EXPECT_NE(Xml.find("<rule name=\"Audio/SamplingRate is 96000\" value=\"SamplingRate\" tracktype=\"Audio\" "
                       "occurrence=\"*\" operator=\"=\">96000</rule>"),
              std::string::npos)
        << Xml;
    EXPECT_NE(Xml.find("value=\"extra[1]/bext_Present\""), std::string::npos);
    EXPECT_NE(Xml.find("value=\"Before/bext/data\""), std::string::npos);
    EXPECT_NE(Xml.find("value=\"List/INFO\" tracktype=\"wavpeek\" occurrence=\"*\" operator=\"exists\"/>"),
              std::string::npos);
    // FileSize does not appear anywhere in the written policy.
    EXPECT_EQ(Xml.find("FileSize"), std::string::npos);
    EXPECT_TRUE(RulesNotEvaluated(P).empty());
    EXPECT_EQ(Evaluate(P, {Result, "ref & co.wav"}).Outcome, TOutcome::Pass);
    // A default FmtBody with 4 data bytes; the created policy must fail for it.
    const check::TCheckResult Other =
        check::CheckBytes(WaveFile(TRiff().Chunk("fmt ", FmtBody(16)).Chunk("data", TBytes(4, 0))));
    EXPECT_EQ(Evaluate(P, {Other, "other.wav"}).Outcome, TOutcome::Fail);
}

}  // namespace
