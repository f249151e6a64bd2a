#include "CheckState.h"

namespace wavpeek::check {

void TCheckState::Diagnose(TCode Code, std::uint64_t Offset, std::string Message, TNumbers Numbers)
{
    const TCodeInfo& Info = Describe(Code);
    if (Info.Severity == TSeverity::Error)
        ++Result.Errors;
    if (Result.Diagnostics.size() >= DiagnosticLimit) {
        ++Result.SuppressedDiagnostics;
        return;
    }
    Result.Diagnostics.push_back(
        {Info.Severity, Code, Offset, std::move(Message), std::move(Numbers)});
}

bool TCheckState::Wants(TCode Code)
{
    if (Result.Diagnostics.size() < DiagnosticLimit)
        return true;
    if (Describe(Code).Severity == TSeverity::Error)
        ++Result.Errors;
    ++Result.SuppressedDiagnostics;
    return false;
}

}  // namespace wavpeek::check
