/*
 * Turns an edit::TOutcome into what repair and tag report: one summary sentence worded from
 * TEditWords, undo lines, and the JSON members "result", "how", "undo_file" and "undo".
 * EditSummary and WriteUndoLines pair up: a summary ending in "were:" is printed under exactly the
 * conditions in which WriteUndoLines prints the old bytes.
 */
#include "EditRender.h"

#include "Hex.h"
#include "Names.h"
#include "Say.h"

namespace wavpeek::cli {

std::string EditSummary(const TEditWords& Words, const TEditShown& Shown, const edit::TOutcome& O)
{
    const std::string File = Escaped(Shown.File), Output = Escaped(Shown.Output), Done(Words.Done);
    // An empty Output means the edit targets FILE itself.
    const bool ToOutput = !Shown.Output.empty();
    switch (O.Result) {
    case edit::TResult::Nothing:
    case edit::TResult::Refused:
        // A real run with -o still writes the output, so it is reported as an exact copy; a dry
        // run writes nothing.
        return ToOutput && !Shown.Dry ? std::string(Words.Nothing) + "; " + Output + " is an exact copy of " + File
                                      : std::string(Words.Nothing);
    case edit::TResult::Would:
        if (ToOutput)
            return "dry run, nothing changed: -o would write the " + Done + " file to " + Output;
        // PlanInPlace chooses between patching bytes where they lie and writing a whole copy that
        // is renamed over FILE.
        return Shown.PlanInPlace ? "dry run, nothing changed: --in-place would " + std::string(Words.Rewrite) +
                                       " these bytes in place"
                                 : "dry run, nothing changed: bytes move, so --in-place would write a " + Done +
                                       " copy and rename it over " + File;
    case edit::TResult::Changed: break;
    }
    if (ToOutput)
        return Done + "; written to " + Output;
    if (O.Written == edit::TWritten::Copy)
        return Done + "; a " + Done + " copy replaced " + File +
               (O.Unseen ? " (whether another program has it open could not be seen, so it was not patched in place)"
                         : "");
    // With no undo file, the old bytes follow on standard output, so the sentence ends in a colon.
    if (O.UndoFile.empty())
        return Done + " in place; the bytes it replaced were:";
    // The command is pasted into a shell: the name goes in as one word it cannot run.
    return Done + " in place; the bytes it replaced are in " + Escaped(O.UndoFile) + " (\"sh " +
           edit::ShellWord(O.UndoFile) + "\" puts them back)";
}

void WriteUndoLines(const edit::TOutcome& O, std::ostream& Out)
{
    // A copy leaves FILE's old bytes intact and an undo file already holds them, so only an
    // in-place change without one prints lines.
    if (O.Written != edit::TWritten::InPlace || !O.UndoFile.empty() || O.Result != edit::TResult::Changed)
        return;
    for (const edit::TPatch& Patch : O.Undo)
        Out << "undo: offset " << Patch.Offset << ": " << HexBytes(Patch.Old, " ") << "\n";
    // GrewFrom is set when the change lengthened the file: restoring the old bytes is not enough,
    // and the tail must also be cut off.
    if (O.GrewFrom)
        Out << "undo: cut the file back to " << *O.GrewFrom << " bytes\n";
}

void PutResult(nlohmann::ordered_json& J, const TEditWords& Words, const edit::TOutcome& O)
{
    switch (O.Result) {
    case edit::TResult::Nothing: J["result"] = Words.NothingKey; break;
    case edit::TResult::Would: J["result"] = Words.WouldKey; break;
    case edit::TResult::Changed: J["result"] = Words.ChangedKey; break;
    // Refused has the same key for every command.
    case edit::TResult::Refused: J["result"] = "refused"; break;
    }
    switch (O.Written) {
    case edit::TWritten::InPlace: J["how"] = "patch"; break;
    case edit::TWritten::Copy: J["how"] = "copy"; break;
    case edit::TWritten::Nothing: J["how"] = nullptr; break;
    }
}

void PutUndo(nlohmann::ordered_json& J, const edit::TOutcome& O)
{
    // Set to null first so that "undo_file" is always present, and in this position of the ordered
    // object.
    J["undo_file"] = nullptr;
    if (!O.UndoFile.empty())
        report::PutExactText(J, "undo_file", O.UndoFile);
    J["undo"] = nlohmann::ordered_json::array();
    for (const edit::TPatch& Patch : O.Undo)
        J["undo"].push_back({{"offset", Patch.Offset}, {"bytes", HexBytes(Patch.Old)}});
}

}  // namespace wavpeek::cli
