/*
 * Connects the check command to the policy library. It reads a policy file into an optional,
 * mapping its two failure kinds to exit statuses, and writes a new policy built from one verified
 * reference file to Out.
 */
#include "CheckPolicy.h"

#include "Errors.h"
#include "Names.h"
#include "Say.h"
#include "WavCheck.h"

namespace wavpeek::cli {

int ReadPolicyFor(const std::string& FileName, std::optional<policy::TPolicy>& Policy, std::ostream& Err)
{
    try {
        Policy = policy::ReadPolicy(FileName);
    } catch (const policy::EPolicyUnreadable& E) {
        Error(Err, Escaped(E.what()));
        // A file that cannot be read exits with the no-input status; one that reads but is not an
        // applicable policy is a usage error.
        return ExitNoInput;
    } catch (const policy::EPolicyError& E) {
        return UsageError(Err, "check: --policy: " + Escaped(E.what()));
    }
    // Rules on fields that are not derived only draw warnings; the policy is still used and 0 is
    // returned.
    for (const policy::TRule* Rule : policy::RulesNotEvaluated(*Policy))
        Warning(Err, "policy rule " + Quoted(Rule->Name) + " on " + Escaped(policy::FieldPath(*Rule)) +
                         " is not evaluated: a field wavpeek does not derive");
    return 0;
}

int CreatePolicyFrom(const TArguments& Arguments, std::ostream& Out, std::ostream& Err)
{
    // --create-policy needs exactly one named FILE and refuses --files-from, JSON, CSV and
    // --policy.
    if (Arguments.Files.size() != 1 || !Arguments.FilesFrom.empty() || Arguments.Json || Arguments.Csv ||
        !Arguments.Policy.empty())
        return UsageError(Err, "check: --create-policy takes one FILE and no other output");
    const std::string& File = Arguments.Files.front();
    check::TCheckResult Result;
    try {
        // Verified, so that a policy asks for the digest only when it holds.
        Result = check::CheckFile(File, {.Verify = true});
    } catch (const EFOpenError& E) {
        Error(Err, Escaped(ErrorBoxText(E.what())));
        // An open failure gives the no-input status; a read failure names the file and exits 1,
        // like a failed check.
        return ExitNoInput;
    } catch (const EReadError& E) {
        Error(Err, Escaped(File) + ": " + Escaped(ErrorBoxText(E.what())));
        return 1;
    }
    // The policy is named by the file's base name: "a/b/take.wav" gives "take.wav", and a name
    // with no slash is used whole.
    const std::size_t Slash = File.rfind('/');
    Out << policy::CreatePolicy({Result, File}, Slash == std::string::npos ? File : File.substr(Slash + 1));
    return 0;
}

}  // namespace wavpeek::cli
