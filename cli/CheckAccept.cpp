/*
 * Turns --accept's values into a set of diagnostic codes, and rewrites a previous audit's object
 * so that its accepted marks follow that set. ReadAccepted gathers keys from comma lists and @FILE
 * lines, then maps each one through CodeOfKey. Reaccept parses one JSON line, sets or drops each
 * diagnostic's "accepted" flag, and takes the accepted counts off the recorded errors and
 * warnings.
 */
#include "CheckAccept.h"

#include "Commands.h"
#include "Say.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace wavpeek::cli {

using namespace wavpeek::check;
using report::TWeight;

// An unknown code is a usage error, since a misspelt one would accept nothing.
int ReadAccepted(const std::vector<std::string>& Values, std::set<TCode>& Codes, std::ostream& Err, bool* Policy)
{
    // All keys are gathered before any is looked up, so a list file that cannot be opened ends the
    // call before any code is inserted.
    std::vector<std::string> Keys;
    for (const std::string& Value : Values) {
        if (Value.starts_with('@')) {
            std::ifstream In(Value.substr(1));
            if (!In) {
                Error(Err, "cannot read " + Escaped(Value.substr(1)));
                return ExitNoInput;
            }
            for (std::string Line; std::getline(In, Line);) {
                // The trailing carriage return is dropped so that a file with CRLF line ends still
                // names codes, and blank lines are skipped.
                if (!Line.empty() && Line.back() == '\r')
                    Line.pop_back();
                if (!Line.empty())
                    Keys.push_back(Line);
            }
            continue;
        }
        std::istringstream In(Value);
        for (std::string Key; std::getline(In, Key, ',');)
            Keys.push_back(Key);
    }
    for (const std::string& Key : Keys) {
        // "policy" is special only when the caller passes Policy; otherwise it goes to CodeOfKey
        // like any other key.
        if (Key == "policy" && Policy != nullptr) {
            *Policy = true;
            continue;
        }
        const std::optional<TCode> Code = CodeOfKey(Key);
        if (!Code)
            return UsageError(Err, "check: --accept: unknown code " + Quoted(Key));
        Codes.insert(*Code);
    }
    return 0;
}

TWeight Reaccept(std::string& Line, const std::set<TCode>& Accepted)
{
    using TJson = nlohmann::ordered_json;
    // The line is parsed without exceptions, so a line that is not JSON, or not an object, weighs
    // nothing and is left as it is.
    TJson Object = TJson::parse(Line, nullptr, false);
    if (!Object.is_object())
        return {};
    // A count that is absent or is not an unsigned number reads as 0.
    const auto Count = [&](const char* Key) {
        const auto Value = Object.find(Key);
        return Value != Object.end() && Value->is_number_unsigned() ? Value->get<std::uint64_t>() : 0;
    };
    TWeight Weight{Count("errors"), Count("warnings")};
    const auto Diagnostics = Object.find("diagnostics");
    if (Diagnostics == Object.end() || !Diagnostics->is_array())
        return Weight;
    bool Changed = false;
    for (TJson& D : *Diagnostics) {
        const std::optional<TCode> Code = CodeOfKey(D.value("code", std::string()));
        const bool Accept = Code && Accepted.contains(*Code), Was = D.value("accepted", false);
        // Only a change of mark sets Changed, so a line whose marks already agree keeps its exact
        // bytes.
        if (Accept != Was) {
            if (Accept)
                D["accepted"] = true;
            else
                D.erase("accepted");
            Changed = true;
        }
        const std::string Severity = D.value("severity", std::string());
        // A note never weighs, so accepting one only marks it. For example, errors 3 and an
        // accepted error with count 2 leave 1; the min stops a count larger than what is left from
        // wrapping below zero.
        if (Accept && Severity != "note") {
            std::uint64_t& Left = Severity == "error" ? Weight.Errors : Weight.Warnings;
            Left -= std::min(Left, D.value("count", std::uint64_t{1}));
        }
    }
    if (Changed)
        Line = Object.dump();
    return Weight;
}

}  // namespace wavpeek::cli
