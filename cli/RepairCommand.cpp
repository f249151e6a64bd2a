#include "Commands.h"

#include "Errors.h"
#include "Hold.h"
#include "Names.h"
#include "Repair.h"
#include "ReplacingFile.h"
#include "Streams.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavpeek::cli {

namespace {

using namespace wavpeek::repair;
using TJson = nlohmann::ordered_json;

// What the repair is for: FILE itself, or OUT; a dry run only says what it would do.
enum class TMode { InPlace, Output };

// What one repair found and did, for the text and the JSON alike.
struct TReport {
    std::string File;
    TMode Mode = TMode::InPlace;
    bool Dry = false;
    std::string Output;  // -o
    TPlan Plan;
    std::string Result;  // "nothing-to-repair", "would-repair", "repaired", "refused"
    std::string How;     // "patch", "copy"; in a dry run, what would be done
    std::string UndoFile;
    std::vector<TPatch> Undo;  // the bytes a patch replaced
    bool Unseen = false;       // patched as a copy: other openers could not all be seen
    std::string Error;
    int Exit = 0;
};

void Settle(TReport& R)
{
    if (R.Plan.Refused()) {
        R.Result = "refused";
        R.Exit = 1;
        return;
    }
    R.Result = R.Plan.Changes.empty() ? "nothing-to-repair" : R.Dry ? "would-repair" : "repaired";
    if (R.Dry && !R.Plan.Changes.empty())
        R.How = R.Mode == TMode::Output || !R.Plan.InPlace ? "copy" : "patch";
}

TPlan PlanFd(int Fd)
{
    const auto Source = check::FdSource(Fd);
    return PlanRepair(*Source);
}

void DryRun(TReport& R)
{
    const TFileStream File(R.File, TFileStream::TMode::OpenReadShared);
    R.Plan = PlanFd(File.Handle());
}

// Refuses, as a creation failure, a file that exists.
void RefuseExisting(const std::string& Name, const std::string& Reason)
{
    struct stat Info {};
    if (lstat(Name.c_str(), &Info) == 0)
        throw EFCreateError(CannotCreateMessage(Name, Reason));
}

// The undo file is written like the patch, without forcing either to the disk: the
// samples are never touched, so however little of the two a power cut lets through,
// FILE is the damaged one or the repaired one, and repair can run again. A flush would
// cost more than the whole patch.
void WriteUndo(TReport& R)
{
    const std::string Name = R.File + ".wavpeek-undo";
    const char* const Exists = "File exists; it may undo an earlier repair: move it away, or use --no-undo";
    RefuseExisting(Name, Exists);
    // O_EXCL: an undo file that appeared meanwhile is never replaced either.
    TFd Undo(open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
    if (!Undo)
        throw EFCreateError(CannotCreateMessage(Name, errno == EEXIST ? Exists : SystemErrorText(errno)));
    const std::string Script = UndoScript(R.File, R.Undo);
    const TTransfer Written = WriteFully(Undo.Get(), Script.data(), Script.size());
    int Error = Written.Done == Script.size() ? 0 : (Written.Error != 0 ? Written.Error : EIO);
    if (const int Closed = Undo.Close(); Error == 0)
        Error = Closed;
    if (Error != 0) {
        unlink(Name.c_str());
        throw EFCreateError(CannotCreateMessage(Name, SystemErrorText(Error)));
    }
    R.UndoFile = Name;
}

void InPlace(TReport& R, bool NoUndo)
{
    // Held for this process while it is planned and, where the fixes keep every byte in
    // its place, patched.
    TFd Fd(open(R.File.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!Fd)
        throw EFOpenError(CannotOpenMessage(R.File, errno == EWOULDBLOCK ? InUseText : SystemErrorText(errno)));
    if (const std::string Reason = RefuseUnlessRegular(Fd.Get()); !Reason.empty())
        throw EFOpenError(CannotOpenMessage(R.File, Reason));
    const THold Hold = TakeHold(Fd.Get());
    if (Hold == THold::InUse)
        throw EFOpenError(CannotOpenMessage(R.File, InUseText));
    {
        const auto Source = check::FdSource(Fd.Get());
        R.Plan = PlanRepair(*Source);
        if (R.Plan.Refused() || R.Plan.Changes.empty())
            return;
        if (R.Plan.InPlace && Hold == THold::Exclusive) {
            R.How = "patch";
            R.Undo = Patches(R.Plan, *Source);
            if (!NoUndo)
                WriteUndo(R);
            try {
                PatchInPlace(Fd.Get(), R.Undo);
            } catch (const EWriteError&) {
                // The file is as it was: nothing to undo, and no undo file to stand in
                // the way of the next repair.
                if (!R.UndoFile.empty())
                    unlink(R.UndoFile.c_str());
                R.UndoFile.clear();
                throw;
            }
            if (const int Error = Fd.Close(); Error != 0)
                throw EWriteError("the file could not be changed in place", Error);
            return;
        }
    }
    // Bytes move, or other programs could not all be looked for: a repaired copy goes in
    // FILE's place, and whoever has FILE open keeps its old bytes.
    R.Unseen = R.Plan.InPlace;
    Fd.Close();
    TReplacingFile New(R.File, TReplacingFile::TInPlace::Never);
    R.Plan = PlanFd(New.Target());  // FILE as it is now that the replacement holds it
    if (R.Plan.Refused() || R.Plan.Changes.empty())
        return;
    R.How = "copy";
    WriteCopy(New.Target(), R.Plan.Layout, New.Handle());
    New.Commit();
}

void ToOutput(TReport& R, bool Force)
{
    struct stat In {}, Out {};
    if (stat(R.File.c_str(), &In) == 0 && stat(R.Output.c_str(), &Out) == 0 && In.st_dev == Out.st_dev &&
        In.st_ino == Out.st_ino)
        throw EFCreateError(CannotCreateMessage(R.Output, "It is FILE itself; --in-place repairs FILE"));
    if (!Force)
        RefuseExisting(R.Output, "File exists; --force replaces it");
    const TFileStream File(R.File, TFileStream::TMode::OpenRead);
    R.Plan = PlanFd(File.Handle());
    if (R.Plan.Refused())
        return;
    // Even a file that needs nothing is copied: OUT is what was asked for.
    R.How = "copy";
    TReplacingFile New(R.Output, TReplacingFile::TInPlace::Never);
    WriteCopy(File.Handle(), R.Plan.Layout, New.Handle());
    New.Commit();
}

std::string HexSpaced(const TBytes& Bytes)
{
    std::string Text;
    for (const std::uint8_t Byte : Bytes) {
        char Hex[4];
        std::snprintf(Hex, sizeof Hex, "%02x", Byte);
        if (!Text.empty())
            Text += ' ';
        Text += Hex;
    }
    return Text;
}

std::string ValueText(const TValue& Value)
{
    return Value.Number ? std::to_string(*Value.Number) : EscapeForTerminal(Value.Text);
}

void WriteChange(const TChange& C, std::ostream& Out)
{
    Out << "offset " << C.Offset << ": ";
    const std::string Name = EscapeForTerminal(C.Name);
    switch (C.Action) {
    case TAction::Set: Out << Name << " " << ValueText(C.Old) << " -> " << ValueText(C.New); break;
    case TAction::Insert: Out << "inserted " << Name << ": " << ValueText(C.New); break;
    case TAction::Remove: Out << "removed " << Name << ": " << ValueText(C.Old); break;
    }
    Out << " (" << EscapeForTerminal(C.Reason) << ")\n";
}

std::string Summary(const TReport& R)
{
    const std::string File = EscapeName(R.File), Output = EscapeName(R.Output);
    if (R.Result == "nothing-to-repair")
        return R.Mode == TMode::Output && !R.Dry ? "nothing to repair; " + Output + " is an exact copy of " + File
                                                 : "nothing to repair";
    if (R.Result == "would-repair") {
        if (R.Mode == TMode::Output)
            return "dry run, nothing changed: -o would write the repaired file to " + Output;
        return R.Plan.InPlace ? "dry run, nothing changed: --in-place would rewrite these bytes in place"
                              : "dry run, nothing changed: bytes move, so --in-place would write a repaired copy "
                                "and rename it over " + File;
    }
    if (R.Mode == TMode::Output)
        return "repaired; written to " + Output;
    if (R.How == "copy")
        return std::string("repaired; a repaired copy replaced ") + File +
               (R.Unseen ? " (whether another program has it open could not be seen, so it was not patched in place)"
                         : "");
    if (R.UndoFile.empty())
        return "repaired in place; the bytes it replaced were:";
    const std::string Undo = EscapeName(R.UndoFile);
    return "repaired in place; the bytes it replaced are in " + Undo + " (\"sh " + Undo + "\" puts them back)";
}

void WriteText(const TReport& R, std::ostream& Out)
{
    if (R.Plan.Refused()) {
        Out << "cannot repair safely; nothing was changed:\n";
        for (const TRefusal& Refusal : R.Plan.Refusals)
            Out << "  at " << Refusal.Offset << " [" << Refusal.Code << "]: " << EscapeForTerminal(Refusal.Message)
                << "\n";
        return;
    }
    for (const TChange& C : R.Plan.Changes)
        WriteChange(C, Out);
    for (const std::string& Note : R.Plan.Notes)
        Out << "note: " << EscapeForTerminal(Note) << "\n";
    Out << Summary(R) << "\n";
    if (R.How == "patch" && R.UndoFile.empty() && R.Result == "repaired")
        for (const TPatch& Patch : R.Undo)
            Out << "undo: offset " << Patch.Offset << ": " << HexSpaced(Patch.Old) << "\n";
}

void PutName(TJson& J, const std::string& Key, const std::string& Name)
{
    J[Key] = ReplaceInvalidUtf8(Name);
    if (!IsValidUtf8(Name))
        J[Key + "_bytes"] = HexBytes(Name);
}

TJson ValueJson(const TValue& Value, bool Present)
{
    if (!Present)
        return nullptr;
    return Value.Number ? TJson(*Value.Number) : TJson(Latin1ToUtf8(Value.Text));
}

std::string_view ActionName(TAction Action)
{
    switch (Action) {
    case TAction::Insert: return "insert";
    case TAction::Remove: return "remove";
    default: return "set";
    }
}

TJson ReportJson(const TReport& R)
{
    TJson J;
    PutFileName(J, R.File);
    J["mode"] = R.Mode == TMode::InPlace ? "in-place" : "output";
    J["dry_run"] = R.Dry;
    if (!R.Output.empty())
        PutName(J, "output", R.Output);
    if (!R.Error.empty()) {
        J["error"] = ReplaceInvalidUtf8(R.Error);
        J["exit"] = R.Exit;
        return J;
    }
    J["result"] = R.Result;
    J["how"] = R.How.empty() ? TJson(nullptr) : TJson(R.How);
    J["changes"] = TJson::array();
    for (const TChange& C : R.Plan.Changes)
        J["changes"].push_back({{"offset", C.Offset},
                                {"action", ActionName(C.Action)},
                                {"field", C.Field},
                                {"name", Latin1ToUtf8(C.Name)},
                                {"old", ValueJson(C.Old, C.Action != TAction::Insert)},
                                {"new", ValueJson(C.New, C.Action != TAction::Remove)},
                                {"reason", Latin1ToUtf8(C.Reason)}});
    J["notes"] = TJson::array();
    for (const std::string& Note : R.Plan.Notes)
        J["notes"].push_back(Latin1ToUtf8(Note));
    J["refusals"] = TJson::array();
    for (const TRefusal& Refusal : R.Plan.Refusals)
        J["refusals"].push_back(
            {{"code", Refusal.Code}, {"offset", Refusal.Offset}, {"message", Latin1ToUtf8(Refusal.Message)}});
    J["undo_file"] = nullptr;
    if (!R.UndoFile.empty())
        PutName(J, "undo_file", R.UndoFile);
    J["undo"] = TJson::array();
    for (const TPatch& Patch : R.Undo)
        J["undo"].push_back({{"offset", Patch.Offset}, {"bytes", HexBytes({reinterpret_cast<const char*>(
                                                                               Patch.Old.data()),
                                                                           Patch.Old.size()})}});
    J["exit"] = R.Exit;
    return J;
}

// The system's reason behind a failed transfer, when it gave one.
std::string Reason(const ETransferError& Error)
{
    return Error.Code() != 0 ? ". " + SystemErrorText(Error.Code()) : "";
}

// What a failure to write means for FILE, when FILE was to be written.
std::string Untouched(const TReport& R)
{
    return R.Mode == TMode::InPlace ? ". " + FullPathOf(R.File) + " is as it was" : "";
}

}  // namespace

int RepairFile(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    if (Arguments.InPlace && !Arguments.Output.empty())
        return UsageError(Err, "repair: --in-place and -o do not go together");
    if (Arguments.Force && Arguments.Output.empty())
        return UsageError(Err, "repair: --force goes with -o");
    if (Arguments.NoUndo && !Arguments.InPlace)
        return UsageError(Err, "repair: --no-undo goes with --in-place");
    TReport R;
    R.File = Arguments.Files.front();
    R.Output = Arguments.Output;
    R.Mode = Arguments.Output.empty() ? TMode::InPlace : TMode::Output;
    R.Dry = Arguments.DryRun || (!Arguments.InPlace && Arguments.Output.empty());
    try {
        if (R.Dry)
            DryRun(R);
        else if (R.Mode == TMode::InPlace)
            InPlace(R, Arguments.NoUndo);
        else
            ToOutput(R, Arguments.Force);
    } catch (const EFOpenError& Error) {
        R.Error = ErrorBoxText(Error.what());
        R.Exit = ExitNoInput;
    } catch (const EReadError& Error) {
        R.Error = ErrorBoxText("Cannot read file \"" + FullPathOf(R.File) + "\": " + Error.what() + Reason(Error));
        R.Exit = ExitNoInput;
    } catch (const EFCreateError& Error) {
        R.Error = ErrorBoxText(std::string(Error.what()) + Untouched(R));
        R.Exit = ExitCantCreate;
    } catch (const EWriteError& Error) {
        const std::string& Target = R.Mode == TMode::Output ? R.Output : R.File;
        R.Error = ErrorBoxText("Cannot write file \"" + FullPathOf(Target) + "\": " + Error.what() + Reason(Error) +
                               Untouched(R));
        R.Exit = ExitCantCreate;
    }
    if (R.Error.empty())
        Settle(R);
    if (!R.Error.empty())
        Err << "wavpeek-cli: " << EscapeName(R.Error) << "\n";
    if (Arguments.Json)
        Out << ReportJson(R).dump() << "\n";
    else if (R.Error.empty())
        WriteText(R, Out);
    return R.Exit;
}

}  // namespace wavpeek::cli
