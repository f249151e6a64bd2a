// Repair as edit's run takes it: the plan of a repair, and the words for what it writes.
#include "Repair.h"

namespace wavpeek::repair {

namespace {

// Adapts PlanRepair to edit's planner interface. Plan makes the plan from the source edit::Run
// hands it and stores it in the caller's outcome, and the other overrides answer only from that
// stored plan and the turned-down flag.
class TRepairPlanner final : public edit::TPlanner {
public:
    TRepairPlanner(TPlan& Plan, const TReconstruct& Reconstruct, const std::function<bool(const TPlan&)>& Accept)
        : Planned(Plan), Reconstruct(Reconstruct), Accept(Accept)
    {
    }

    void Plan(const check::TByteSource& Source, int) override
    {
        Planned = PlanRepair(Source, Reconstruct);
        // Accept judges the plan made from this very Source. When it returns false the plan is
        // still kept, so the outcome shows what was turned down, but Refused reports true. An
        // empty Accept turns nothing down.
        TurnedDown = Accept && !Accept(Planned);
    }
    bool Refused() const override { return Planned.Refused() || TurnedDown; }
    bool Changes() const override { return !Planned.Changes.empty(); }
    bool InPlace() const override { return Planned.InPlace; }
    const TLayout& Layout() const override { return Planned.Layout; }
    std::vector<TSideFile> SideFiles() const override { return Planned.SideFiles; }
    edit::TWords Words() const override { return {"repaired copy", "repair", "repairs"}; }

private:
    // All three members are references: the plan lives in the caller's outcome, and Reconstruct
    // and Accept must outlive the planner.
    TPlan& Planned;
    const TReconstruct& Reconstruct;
    const std::function<bool(const TPlan&)>& Accept;
    bool TurnedDown = false;
};

}  // namespace

TRepairOutcome Repair(const edit::TTarget& Target, const TReconstruct& Reconstruct,
                      const std::function<bool(const TPlan&)>& Accept)
{
    TRepairOutcome R;
    TRepairPlanner Planner(R.Plan, Reconstruct, Accept);
    // Only the TOutcome base is assigned from Run's result, so R.Plan, which the planner filled
    // during Run, is kept.
    static_cast<edit::TOutcome&>(R) = edit::Run(Target, Planner);
    return R;
}

}  // namespace wavpeek::repair
