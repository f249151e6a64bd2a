#include "CheckState.h"

namespace wavpeek::check {

namespace {

void Count(TCheckResult& Result, TSeverity Severity)
{
    ++(Severity == TSeverity::Error ? Result.Errors : Severity == TSeverity::Warning ? Result.Warnings : Result.Notes);
}

}  // namespace

void TCheckState::Diagnose(TCode Code, std::uint64_t Offset, std::string Message, TNumbers Numbers)
{
    const TCodeInfo& Info = Describe(Code);
    Count(Result, Info.Severity);
    std::vector<TDiagnostic>& List = Result.Diagnostics;
    const bool Full = List.size() >= DiagnosticLimit;
    // Beyond the limit notes and warnings are dropped and errors kept: every error of a
    // code joins the one of that code kept beyond it, so that none is lost and yet the
    // list stays bounded.
    TDiagnostic* Joined = nullptr;
    if (Full && Info.Severity == TSeverity::Error)
        for (std::size_t I = List.size(); I > DiagnosticLimit && !Joined; --I)
            if (List[I - 1].Code == Code)
                Joined = &List[I - 1];
    if (Joined != nullptr) {
        ++Joined->Count;
        Joined->LastOffset = Offset;
        return;
    }
    if (Full && Info.Severity != TSeverity::Error) {
        ++Result.SuppressedDiagnostics;
        return;
    }
    List.push_back({Info.Severity, Code, Offset, std::move(Message), std::move(Numbers)});
    List.back().LastOffset = Offset;
}

bool TCheckState::Wants(TCode Code)
{
    const TSeverity Severity = Describe(Code).Severity;
    if (Result.Diagnostics.size() < DiagnosticLimit || Severity == TSeverity::Error)
        return true;
    Count(Result, Severity);
    ++Result.SuppressedDiagnostics;
    return false;
}

}  // namespace wavpeek::check
