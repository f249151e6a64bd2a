// Plans the repair of each input and holds the plan to what repair promises: no error
// for any content, and for a plan it does not refuse, a file that check finds no error
// in, that a second repair leaves alone, and that keeps the data bytes of the input.
#include "FuzzFile.h"
#include "Repair.h"
#include "WavCheck.h"

#include <algorithm>
#include <exception>

using namespace wavpeek;
using namespace wavpeek::check;
using namespace wavpeek::repair;
using wavpeek::fuzz::Fail;

namespace {

void Expect(bool Holds, const char* What)
{
    if (!Holds)
        Fail(What);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Input, std::size_t Size)
{
    const std::span<const std::uint8_t> Bytes(Input, Size);
    try {
        const auto Source = MemorySource(Bytes);
        const TPlan Plan = PlanRepair(*Source);
        Expect(!Plan.Refused() || Plan.Changes.empty(), "changes in a refused plan");
        if (Plan.Refused() || Plan.Changes.empty())
            return 0;
        std::vector<std::uint8_t> Out(static_cast<std::size_t>(Plan.Layout.Length()));
        TLayoutSource(*Source, Plan.Layout).ReadAt(0, Out.data(), Out.size());
        const TCheckResult After = CheckBytes(Out);
        Expect(!After.HasError(), "check finds an error in the repaired file");
        const TPlan Again = PlanRepair(*MemorySource(Out));
        Expect(!Again.Refused() && Again.Changes.empty(), "a second repair would change the repaired file");
        const TCheckResult Before = CheckBytes(Bytes);
        Expect(Before.Data && After.Data && After.Data->Available >= Before.Data->Available, "data lost");
        Expect(std::equal(Input + Before.Data->Offset + 8, Input + Before.Data->Offset + 8 + Before.Data->Available,
                          Out.begin() + static_cast<std::ptrdiff_t>(After.Data->Offset + 8)),
               "the data bytes changed");
    } catch (const std::exception& Error) {
        Fail(std::string("repair raised: ") + Error.what());
    }
    return 0;
}
