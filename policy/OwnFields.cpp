// Our track, "wavpeek": what the reader's fields cannot say. The diagnostics, the
// chunks and their order, the "MD5 " chunk's verification and the rule sets.
#include "Fields.h"

#include <algorithm>

namespace wavpeek::policy::detail {

using namespace wavpeek::check;

namespace {

bool IsAccepted(const TSubject& S, TCode Code)
{
    return S.Accepted != nullptr && S.Accepted->contains(Code);
}

// How many diagnostics Wanted takes, and the offset of the first.
template <typename TWanted>
TLookup Count(const TSubject& S, TWanted Wanted)
{
    std::uint64_t Count = 0;
    std::optional<std::uint64_t> First;
    for (const TDiagnostic& D : S.Result.Diagnostics)
        if (Wanted(D)) {
            Count += D.Count;
            if (!First)
                First = D.Offset;
        }
    return Found(std::to_string(Count), First);
}

TLookup Errors(const TSubject& S, const TFieldRef&)
{
    return Count(S, [&](const TDiagnostic& D) { return D.Severity == TSeverity::Error && !IsAccepted(S, D.Code); });
}

TLookup Warnings(const TSubject& S, const TFieldRef&)
{
    return Count(S, [&](const TDiagnostic& D) { return D.Severity == TSeverity::Warning && !IsAccepted(S, D.Code); });
}

TLookup Diagnostic(const TSubject& S, const TFieldRef& Ref)
{
    const TCode Code = *CodeOfKey(Ref.Arg);
    TLookup Found = Count(S, [&](const TDiagnostic& D) { return D.Code == Code; });
    return Found.Value.Offset ? Found : Absent();
}

// The diagnostics of a rule set: "ebu" for the EBU's, "fadgi" for the federal
// guidelines', which take in the EBU's.
TLookup Rules(const TSubject& S, const TFieldRef& Ref)
{
    const bool Fadgi = Ref.Arg == "fadgi";
    return Count(S, [&](const TDiagnostic& D) {
        const std::string_view Key = CodeKey(D.Code);
        return Key.starts_with("ebu-") || (Fadgi && Key.starts_with("fadgi-"));
    });
}

// A chunk id as a rule spells it: up to four characters, the trailing spaces left out.
bool SameId(const TFourCC& Id, std::string_view Wanted)
{
    std::string_view Text(reinterpret_cast<const char*>(Id.data()), 4);
    while (!Text.empty() && Text.back() == ' ')
        Text.remove_suffix(1);
    return Text == Wanted;
}

const TChunk* FindChunk(const std::vector<TChunk>& Chunks, std::string_view Id)
{
    for (const TChunk& Chunk : Chunks) {
        if (SameId(Chunk.Id, Id))
            return &Chunk;
        if (const TChunk* Inner = FindChunk(Chunk.Children, Id))
            return Inner;
    }
    return nullptr;
}

TLookup Chunk(const TSubject& S, const TFieldRef& Ref)
{
    const TChunk* Found = FindChunk(S.Result.Chunks, Ref.Arg);
    return Found ? detail::Found(std::to_string(Found->Size), Found->Offset) : Absent();
}

TLookup List(const TSubject& S, const TFieldRef& Ref)
{
    for (const TChunk& Chunk : S.Result.Chunks)
        if (Chunk.IsList && SameId(Chunk.ListType, Ref.Arg))
            return Found(std::to_string(Chunk.Size), Chunk.Offset);
    return Absent();
}

// "Yes" when the first chunk Arg comes before the first Arg2 at the top level, "No"
// when after; absent when either is missing.
TLookup Before(const TSubject& S, const TFieldRef& Ref)
{
    const auto Find = [&](std::string_view Id) {
        return std::find_if(S.Result.Chunks.begin(), S.Result.Chunks.end(),
                            [&](const TChunk& Chunk) { return SameId(Chunk.Id, Id); });
    };
    const auto First = Find(Ref.Arg), Second = Find(Ref.Arg2);
    if (First == S.Result.Chunks.end() || Second == S.Result.Chunks.end())
        return Absent();
    return Found(First < Second ? "Yes" : "No", First->Offset);
}

TLookup ChunkOrder(const TSubject& S, const TFieldRef&)
{
    std::string Text;
    for (const TChunk& Chunk : S.Result.Chunks) {
        std::string Id(reinterpret_cast<const char*>(Chunk.Id.data()), 4);
        Id.erase(Id.find_last_not_of(' ') + 1);
        Text.append(Text.empty() ? "" : " ").append(Id);
    }
    return Found(std::move(Text));
}

// "Verified", "Mismatch" (as the check judged it), or "Unverified" when the samples
// were not read; absent without an "MD5 " chunk.
TLookup Md5(const TSubject& S, const TFieldRef&)
{
    for (const TChunk& Chunk : S.Result.Chunks)
        if (const auto* Md5 = std::get_if<TMd5>(&Chunk.Fields)) {
            const bool Mismatch = std::any_of(S.Result.Diagnostics.begin(), S.Result.Diagnostics.end(),
                                              [](const TDiagnostic& D) { return D.Code == TCode::Md5Mismatch; });
            return Found(!Md5->Computed ? "Unverified" : Mismatch ? "Mismatch" : "Verified", Chunk.Offset + 8);
        }
    return Absent();
}

constexpr TFieldInfo Own[] = {
    {TTrack::Own, "Errors", Errors, {}, true},
    {TTrack::Own, "Warnings", Warnings, {}, false},
    {TTrack::Own, "Diagnostic", Diagnostic, {}, false},
    {TTrack::Own, "Chunk", Chunk, {}, true},
    {TTrack::Own, "List", List, {}, true},
    {TTrack::Own, "Before", Before, {}, true},
    {TTrack::Own, "ChunkOrder", ChunkOrder, {}, false},
    {TTrack::Own, "MD5", Md5, {}, true},
    {TTrack::Own, "Rules", Rules, {}, false},
};

bool ChunkId(std::string_view Id)
{
    return !Id.empty() && Id.size() <= 4;
}

}  // namespace

std::span<const TFieldInfo> OwnFieldTable()
{
    return Own;
}

void CheckOwnArgument(std::string_view Name, std::string_view Arg)
{
    const auto Fail = [&](const std::string& Why) { throw EPolicyError("wavpeek/" + std::string(Name) + ": " + Why); };
    if (Name == "Diagnostic" && !CodeOfKey(Arg))
        Fail("no diagnostic has the code \"" + std::string(Arg) + "\"");
    if (Name == "Rules" && Arg != "ebu" && Arg != "fadgi")
        Fail("the rule sets are \"ebu\" and \"fadgi\"");
    if ((Name == "Chunk" || Name == "List") && !ChunkId(Arg))
        Fail("a chunk id has one to four characters");
    if (Name == "Before") {
        const std::size_t Slash = Arg.find('/');
        if (Slash == std::string_view::npos || !ChunkId(Arg.substr(0, Slash)) || !ChunkId(Arg.substr(Slash + 1)))
            Fail("Before/A/B names two chunk ids");
    }
}

}  // namespace wavpeek::policy::detail
