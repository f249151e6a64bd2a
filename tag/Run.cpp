// Tag as edit's run takes it: the plan of an edit, and the words for what it writes.
#include "Tag.h"

namespace wavpeek::tag {

namespace {

class TTagPlanner final : public edit::TPlanner {
public:
    TTagPlanner(TTagPlan& Plan, const TTagRequest& Request) : Planned(Plan), Request(Request) {}

    void Plan(const check::TByteSource& Source, int Fd) override { Planned = PlanTag(Source, Fd, Request); }
    bool Refused() const override { return Planned.Refused(); }
    bool Changes() const override { return !Planned.Refused() && !Planned.Layout.Pieces().empty(); }
    bool InPlace() const override { return Planned.InPlace; }
    const edit::TLayout& Layout() const override { return Planned.Layout; }
    // The plan may hold the digest of a gigabyte of samples.
    bool Lasting() const override { return true; }
    edit::TWords Words() const override { return {"tagged copy", "change", "changes"}; }

private:
    TTagPlan& Planned;
    const TTagRequest& Request;
};

}  // namespace

TTagOutcome Tag(const edit::TTarget& Target, const TTagRequest& Request)
{
    TTagOutcome R;
    TTagPlanner Planner(R.Plan, Request);
    static_cast<edit::TOutcome&>(R) = edit::Run(Target, Planner);
    return R;
}

}  // namespace wavpeek::tag
