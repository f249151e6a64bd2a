#pragma once

// One run for every command that changes a file (repair, tag): the command plans, and the
// run does the rest the same way for each of them. FILE is held for this process while
// it is planned; a plan that keeps every byte in its place is patched in under the hold,
// after an undo script beside FILE, and taken back when a write fails; any other plan is
// written to a copy that replaces FILE only if no program opened it meanwhile, or to OUT,
// never over a file that appears there unless asked.

#include "Hold.h"
#include "Layout.h"
#include "Undo.h"
#include "WavCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wavpeek::edit {

// Bytes of the input that cannot stay in the changed file, kept in a file beside it.
struct TSideFile {
    std::string Suffix;  // after the changed file's name: ".wavpeek-cut-LIST-88"
    std::uint64_t From = 0, Length = 0;
};

// The words a command's messages use for what the run writes.
struct TWords {
    std::string_view Copy;     // "repaired copy": the copy that replaces FILE
    std::string_view Earlier;  // "repair": what an undo file found beside FILE may undo
    std::string_view Does;     // "repairs": what --in-place does to FILE
};

// A command's plan, as the run needs it.
class TPlanner {
public:
    virtual ~TPlanner() = default;
    // Plans the change of Source, the file open on Fd. Throws what the reads throw.
    virtual void Plan(const check::TByteSource& Source, int Fd) = 0;
    virtual bool Refused() const = 0;
    // Whether the plan changes anything.
    virtual bool Changes() const = 0;
    // Whether every byte of the input keeps its place; what grows is appended.
    virtual bool InPlace() const = 0;
    // The changed file; with no changes, may be empty.
    virtual const TLayout& Layout() const = 0;
    virtual std::vector<TSideFile> SideFiles() const { return {}; }
    // Whether a plan made on FILE stands while FILE is unchanged (the same inode, size
    // and times) rather than being made again: true where planning reads the samples.
    virtual bool Lasting() const { return false; }
    virtual TWords Words() const = 0;
};

// What a run came to; in a dry run, Changed is Would.
enum class TResult { Nothing, Would, Changed, Refused };
// How the changed file was written, or in a dry run would be: a few bytes patched in
// FILE, or a copy (renamed over FILE, or written to OUT).
enum class TWritten { Nothing, InPlace, Copy };

struct TTarget {
    TTarget(std::string File, std::string Output = {}, bool DryRun = false, bool Force = false, bool WriteUndo = true)
        : File(std::move(File)), Output(std::move(Output)), DryRun(DryRun), Force(Force), WriteUndo(WriteUndo)
    {
    }

    std::string File;
    std::string Output;     // empty: FILE itself
    bool DryRun = false;    // only plans
    bool Force = false;     // OUT: replace one that exists or appears
    bool WriteUndo = true;  // FILE itself: the undo script beside it
};

struct TOutcome {
    TResult Result = TResult::Nothing;
    TWritten Written = TWritten::Nothing;
    std::string UndoFile;                   // empty when none was written
    std::vector<TPatch> Undo;               // the bytes a patch replaced, within FILE's old length
    std::optional<std::uint64_t> GrewFrom;  // FILE's old length, when a patch appended bytes
    bool Unseen = false;                    // a copy replaced FILE: whether others had it open could not be seen
};

// Plans with Planner and writes what it plans to Target. Throws EFOpenError, EReadError,
// EFCreateError (OUT, the undo file, a side file) or EWriteError; FILE is then as it
// was, and no undo file, side file or OUT is left.
TOutcome Run(const TTarget& Target, TPlanner& Planner);

// The stretches Layout rewrites of the input Input, close ones joined, with their bytes
// as they are now; what lies past the input's end has no old bytes.
std::vector<TPatch> Patches(const TLayout& Layout, const check::TByteSource& Input);

// Writes the patches into the file open for writing on Fd, which the caller holds, with
// the terminating signals held off until they are all in. Throws EWriteError with the
// system's code when one fails, after putting back what was written.
void PatchInPlace(int Fd, const std::vector<TPatch>& Patches);

// Writes the changed file into Out (empty, open for writing): the input's stretches
// copied from In inside the kernel, holes kept, the command's own bytes written. Throws
// EReadError when In ends early or cannot be read, EWriteError when Out cannot be
// written or when In is under this process's lease and another program opens it
// meanwhile (Words.Copy names the copy then).
void WriteCopy(int In, const TLayout& Layout, int Out, const TWords& Words);

// Throws EWriteError ("another program opened it while the COPY was written") once
// another program has asked to open the file Watch watches.
void StopIfOpened(const TLeaseWatch& Watch, const TWords& Words);

// Writes Length bytes of the file open on In from From to the file Name: a new one,
// never over one that exists, unless Replace (then through TReplacingFile). Throws
// EFCreateError when it exists or cannot be created, EReadError or EWriteError (What
// names it in the message: "the side file"); none is left then, and one replaced stays.
void WriteSideFile(int In, std::uint64_t From, std::uint64_t Length, const std::string& Name,
                   std::string_view What = "the side file", bool Replace = false);

// Writes Sides beside Name, from the input open on In, all or none; returns their names.
std::vector<std::string> WriteSideFiles(int In, const std::vector<TSideFile>& Sides, const std::string& Name);

}  // namespace wavpeek::edit
