// Repair as edit's run takes it: the plan of a repair, and the words for what it writes.
#include "Repair.h"

namespace wavpeek::repair {

namespace {

class TRepairPlanner final : public edit::TPlanner {
public:
    TRepairPlanner(TPlan& Plan, const TReconstruct& Reconstruct) : Planned(Plan), Reconstruct(Reconstruct) {}

    void Plan(const check::TByteSource& Source, int) override { Planned = PlanRepair(Source, Reconstruct); }
    bool Refused() const override { return Planned.Refused(); }
    bool Changes() const override { return !Planned.Changes.empty(); }
    bool InPlace() const override { return Planned.InPlace; }
    const TLayout& Layout() const override { return Planned.Layout; }
    std::vector<TSideFile> SideFiles() const override { return Planned.SideFiles; }
    edit::TWords Words() const override { return {"repaired copy", "repair", "repairs"}; }

private:
    TPlan& Planned;
    const TReconstruct& Reconstruct;
};

}  // namespace

TRepairOutcome Repair(const edit::TTarget& Target, const TReconstruct& Reconstruct)
{
    TRepairOutcome R;
    TRepairPlanner Planner(R.Plan, Reconstruct);
    static_cast<edit::TOutcome&>(R) = edit::Run(Target, Planner);
    return R;
}

}  // namespace wavpeek::repair
