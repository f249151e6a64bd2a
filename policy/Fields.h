#pragma once

// The fields a policy's rules name, by track, and how each is worked out from a check's
// result: the General and Audio fields as the media-information reader names and
// writes them for a WAVE file, and our own track's.

#include "Policy.h"

#include <span>
#include <string_view>

namespace wavpeek::policy::detail {

enum class TTrack { General, Audio, Own };
// A field derived, but not for this file (a format whose reading we do not know), is
// Unknown: not evaluated, as a field never derived.
enum class TState { Value, Absent, Unknown };

struct TLookup {
    TState State = TState::Absent;
    TValue Value;
};

using TGetter = TLookup (*)(const TSubject& Subject, const TFieldRef& Ref);

struct TFieldInfo {
    TTrack Track;
    std::string_view Name;
    TGetter Get;
    std::string_view Arg;  // for the getters that serve several fields: the INFO ids
    bool Created;          // written into a policy made from a reference file
};

// Every derived field, General then Audio in the reader's order, then ours.
std::span<const TFieldInfo> FieldTable();

// The entry a rule's track, occurrence and field name resolve to. Throws EPolicyError
// for a rule of our track on a diagnostic code or rule set that does not exist.
TFieldRef Resolve(std::string_view TrackType, std::string_view Occurrence, std::string_view Field);

TLookup Lookup(const TFieldRef& Ref, const TSubject& Subject);

// The helpers both tracks' getters use.
TLookup Found(std::string Text, std::optional<std::uint64_t> Offset = std::nullopt);
inline TLookup Absent()
{
    return {};
}
inline TLookup Unknown()
{
    return {TState::Unknown, {}};
}

// Each track's fields, and the getters two tracks share.
std::span<const TFieldInfo> GeneralFieldTable();
std::span<const TFieldInfo> AudioFieldTable();
std::span<const TFieldInfo> OwnFieldTable();
TLookup DurationField(const TSubject& Subject, const TFieldRef& Ref);
TLookup BitRateMode(const TSubject& Subject, const TFieldRef& Ref);
// An INFO entry the reader has no name for, which it shows under "extra"; Ref.Arg is its id.
TLookup InfoExtra(const TSubject& Subject, const TFieldRef& Ref);
// The INFO ids the reader has a name for.
bool NamedInfoId(std::string_view Id);
// Checks an argument of our track's field, throwing EPolicyError for one that names nothing.
void CheckOwnArgument(std::string_view Name, std::string_view Arg);

}  // namespace wavpeek::policy::detail
