#pragma once

// The check command in three parts of its own: the plan made from the arguments, the
// policy that says where each outcome goes, and the rule for the summary.

#include "CheckFolders.h"
#include "CheckOne.h"
#include "CheckSince.h"
#include "Commands.h"

#include "Collection.h"
#include "References.h"

#include <functional>
#include <optional>
#include <ostream>
#include <set>

namespace wavpeek::cli {

// Where each outcome of a run goes.
struct TCheckOutputPolicy {
    bool Quiet = false;          // -q: only files that did not pass
    bool Json = false;           // one object a file
    bool Csv = false;            // a row a file, under a head
    bool ByFolder = false;       // outcomes are counted folder by folder
    bool FolderCsv = false;      // the folder table takes the place of the rows
    bool Listing = false;        // --list or --list-lines: names only
    bool Summary = false;        // --summary
    bool OutOnTerminal = false;  // standard output shares the progress line's terminal
};

TCheckOutputPolicy OutputPolicyOf(const TArguments& Arguments, bool OutOnTerminal);

// Whether the run ends with the summary on standard error: when asked, when the run
// was cut short, for the folder lines, and after the plain reports of a walked folder.
bool SummaryWanted(const TCheckOutputPolicy& Policy, const collection::TReport& Report);

// Hands outcomes on as the policy says: reports and their heads to Out, messages to
// Err, the progress line taken away before a line reaches the terminal it is on.
class TCheckOutput {
public:
    TCheckOutput(const TCheckOutputPolicy& Policy, std::ostream& Out, std::ostream& Err)
        : Policy(Policy), Out(Out), Err(Err)
    {
    }
    // False when Out failed.
    bool Emit(collection::TOutcome& Outcome, const std::function<void()>& ClearProgress);
    // The highest exit of the outcomes handed on.
    int Exit() const { return Worst; }
    // Of the outcomes handed on, those told without reading the file.
    std::uint64_t Unread() const { return UnreadCount; }
    const TFolderTally& Folders() const { return Tally; }

private:
    TCheckOutputPolicy Policy;
    std::ostream& Out;
    std::ostream& Err;
    int Worst = 0;
    bool Printed = false;
    std::uint64_t UnreadCount = 0;
    TFolderTally Tally;
};

// What a run of check is to do, made from the arguments before any file is looked at.
// Not moved once made: the file options point into it.
struct TCheckPlan {
    collection::TOptions Run;
    TCheckOneOptions One;
    TCheckOutputPolicy Output;
    std::set<check::TCode> Accepted;
    std::optional<TPreviousAudit> Since;
    check::TReferencesSeen References;
    bool CsvHead = false;                          // the rows of the files begin with the CSV's head
    std::optional<policy::TPolicy> ArchivePolicy;  // --policy
};

// The working folder's absolute name; empty when it cannot be had.
std::string WorkingFolder();

// Fills Plan from Arguments; 0, or the exit status after saying on Err why not.
// ErrOnTerminal: the progress line is drawn on Err; OutOnTerminal: Out shares it.
int PlanCheck(const TArguments& Arguments, std::ostream& Err, bool ErrOnTerminal, bool OutOnTerminal, TCheckPlan& Plan);

}  // namespace wavpeek::cli
