// "check --policy" and "check --create-policy" in-process: the verdict in each output,
// what a failed policy weighs, and the policy files refused before any file is read.
#include "CliRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wavpeek::test {
namespace {

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// 44.1 kHz mono 16-bit, and the same at 48 kHz.
TBytes Mono(std::uint32_t Rate)
{
    return WaveFile(TRiff().Chunk("fmt ", FmtBody(16, 1, 1, Rate)).Chunk("data", TBytes(400, 0)));
}

const std::string Rules = R"(<policy type="and" name="House">
  <policy type="or" name="Rate">
    <rule name="48k" value="SamplingRate" tracktype="Audio" occurrence="*" operator="=">48000</rule>
    <rule name="96k" value="SamplingRate" tracktype="Audio" occurrence="*" operator="=">96000</rule>
  </policy>
  <rule name="Mono" value="Channels" tracktype="Audio" occurrence="*" operator="=">1</rule>
  <rule name="Unknown" value="Format_Commercial" tracktype="General" occurrence="*" operator="exists"/>
  <rule name="Clean" value="Errors" tracktype="wavpeek" occurrence="*" operator="=">0</rule>
</policy>
)";

struct TFiles {
    TTempDir Dir;
    std::string Policy = Dir.File("house.xml"), Good = Dir.File("good.wav"), Bad = Dir.File("bad.wav");
    TFiles(const std::string& Xml = Rules)
    {
        WriteFileBytes(Policy, TBytes(Xml.begin(), Xml.end()));
        WriteFileBytes(Good, Mono(48000));
        WriteFileBytes(Bad, Mono(44100));
    }
};

// A failed policy weighs as an error in the status and in -q, unless accepted; one that
// hangs on a rule not evaluated weighs as a warning. The verdict comes in every output.
TEST(CheckPolicy, VerdictInEveryOutputAndInTheStatus)
{
    const std::string Xml = Rules;
    TFiles F(Xml.substr(0, Xml.find("  <rule name=\"Unknown\"")) + "</policy>\n");
    const TRun Text = InProcess("check", {"--policy", F.Policy, F.Good, F.Bad});
    EXPECT_EQ(Text.Exit, 1) << Text.Err;
    EXPECT_TRUE(Contains(Text.Out, "policy \"House\": pass\n")) << Text.Out;
    EXPECT_TRUE(Contains(Text.Out, "policy \"House\": fail\n"
                                   "  fail  \"Rate\" (or)\n"
                                   "    fail  \"48k\": Audio/SamplingRate = \"48000\"; found \"44100\" at 24\n"))
        << Text.Out;
    EXPECT_EQ(InProcess("check", {"--policy", F.Policy, "--accept", "policy", F.Bad}).Exit, 0);
    const TRun Quiet = InProcess("check", {"-q", "--policy", F.Policy, F.Good, F.Bad});
    EXPECT_FALSE(Contains(Quiet.Out, "good.wav")) << Quiet.Out;
    EXPECT_TRUE(Contains(Quiet.Out, "bad.wav"));

    const TRun Json = InProcess("check", {"--json", "--policy", F.Policy, F.Bad});
    const auto Object = nlohmann::json::parse(Json.Out);
    const auto& Policy = Object.at("policy");
    EXPECT_EQ(Policy.at("outcome"), "fail");
    EXPECT_EQ(Policy.at("entries").at(1).at("value"), "44100");
    EXPECT_EQ(Policy.at("entries").at(1).at("offset"), 24);
    EXPECT_EQ(Policy.at("entries").at(1).at("rule"), "48k");

    const TRun Csv = InProcess("check", {"--csv", "--policy", F.Policy, F.Good, F.Bad, F.Dir.File("none.wav")});
    const std::vector<std::string> Rows = SplitLines(Csv.Out);
    ASSERT_EQ(Rows.size(), 4u) << Csv.Out;
    EXPECT_TRUE(Rows[0].ends_with(",policy,policy_failures\r"));
    EXPECT_TRUE(Rows[1].ends_with(",pass,\r")) << Rows[1];
    EXPECT_TRUE(Contains(Rows[2], ",errors,")) << Rows[2];
    EXPECT_TRUE(Rows[2].ends_with(",fail,48k; 96k\r")) << Rows[2];
    EXPECT_TRUE(Rows[3].ends_with(",,\r")) << Rows[3];

    // Not evaluated: named once on standard error and in the verdict, and a warning.
    TFiles Open;
    const TRun Unknown = InProcess("check", {"--policy", Open.Policy, Open.Good});
    EXPECT_EQ(Unknown.Exit, 0);
    EXPECT_TRUE(Contains(Unknown.Err, "policy rule 'Unknown' on General/Format_Commercial is not evaluated"))
        << Unknown.Err;
    EXPECT_TRUE(Contains(Unknown.Out, "policy \"House\": not evaluated\n")) << Unknown.Out;
    EXPECT_TRUE(Contains(Unknown.Out, "not evaluated  \"Unknown\"")) << Unknown.Out;
}

TEST(CheckPolicy, RefusesAPolicyItCannotApply)
{
    TFiles F(R"(<policy type="and"><rule value="Format" tracktype="Audio" operator="is">PCM</rule></policy>)");
    const TRun Bad = InProcess("check", {"--policy", F.Policy, F.Good});
    EXPECT_EQ(Bad.Exit, 64);
    EXPECT_TRUE(Contains(Bad.Err, "house.xml: line 1: the operator \"is\"")) << Bad.Err;
    EXPECT_EQ(InProcess("check", {"--policy", F.Dir.File("none.xml"), F.Good}).Exit, 66);
    EXPECT_EQ(InProcess("check", {"--create-policy", F.Good, F.Bad}).Exit, 64);
}

// A policy made from a reference file holds for it and fails a file of another rate.
TEST(CheckPolicy, CreatedFromAReference)
{
    TFiles F;
    const TRun Created = InProcess("check", {"--create-policy", F.Good});
    ASSERT_EQ(Created.Exit, 0) << Created.Err;
    EXPECT_TRUE(Contains(Created.Out, "<policy type=\"and\" name=\"good.wav\">")) << Created.Out;
    WriteFileBytes(F.Policy, TBytes(Created.Out.begin(), Created.Out.end()));
    EXPECT_EQ(InProcess("check", {"--policy", F.Policy, F.Good}).Exit, 0);
    const TRun Other = InProcess("check", {"--policy", F.Policy, F.Bad});
    EXPECT_EQ(Other.Exit, 1);
    EXPECT_TRUE(Contains(Other.Out, "fail  \"Audio/SamplingRate is 48000\"")) << Other.Out;
}

}  // namespace
}  // namespace wavpeek::test
