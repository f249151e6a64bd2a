/*
 * Builds one static table of every field: General, Audio, ours, then a catch-all for INFO ids the
 * reader has no name for. Resolve turns a rule's track, occurrence and field name into a
 * TFieldRef, which is an index into that table plus arguments. Lookup then calls that entry's
 * getter. A reference marked NoTrack always reads as Absent, and one with no index as Unknown.
 * Indices are positions in the function-local static table, which lasts until the program ends.
 */
#include "Fields.h"

#include <vector>

namespace wavpeek::policy::detail {

namespace {

constexpr std::string_view OwnTrack = "wavpeek";
constexpr std::string_view AnyExtra = "extra/*";

std::vector<TFieldInfo> MakeTable()
{
    std::vector<TFieldInfo> Table;
    for (const auto Part : {GeneralFieldTable(), AudioFieldTable(), OwnFieldTable()})
        Table.insert(Table.end(), Part.begin(), Part.end());
    // The catch-all has Created false, so a created policy does not write it from the table; its
    // entries are written one by one instead.
    Table.push_back({TTrack::General, AnyExtra, InfoExtra, {}, false});
    return Table;
}

int IndexOf(TTrack Track, std::string_view Name)
{
    const std::span<const TFieldInfo> Table = FieldTable();
    // Linear search for the first entry matching both track and name, or -1 when none does.
    for (std::size_t I = 0; I < Table.size(); ++I)
        if (Table[I].Track == Track && Table[I].Name == Name)
            return static_cast<int>(I);
    return -1;
}

// Our track's field: a name, then its argument after a slash.
TFieldRef ResolveOwn(std::string_view Field)
{
    const std::size_t Slash = Field.find('/');
    const std::string_view Name = Field.substr(0, Slash);
    const std::string_view Arg = Slash == std::string_view::npos ? std::string_view() : Field.substr(Slash + 1);
    TFieldRef Ref;
    Ref.Id = IndexOf(TTrack::Own, Name);
    const bool TakesArg =
        Name == "Diagnostic" || Name == "Chunk" || Name == "List" || Name == "Before" || Name == "Rules";
    // Throws for an unknown name, or for an argument given to a field that takes none or missing
    // where one is needed. Example: "MD5/x" and a bare "Chunk" both throw.
    if (Ref.Id < 0 || TakesArg == Arg.empty())
        throw EPolicyError("wavpeek/" + std::string(Field) + ": not a field of ours");
    CheckOwnArgument(Name, Arg);
    const std::size_t Second = Arg.find('/');
    // Example: "Before/bext/data" gives Arg "bext" and Arg2 "data". Other names keep the whole
    // argument.
    Ref.Arg = Arg.substr(0, Name == "Before" ? Second : std::string_view::npos);
    if (Name == "Before")
        Ref.Arg2 = Arg.substr(Second + 1);
    return Ref;
}

}  // namespace

std::span<const TFieldInfo> FieldTable()
{
    static const std::vector<TFieldInfo> Table = MakeTable();
    return Table;
}

TFieldRef Resolve(std::string_view TrackType, std::string_view Occurrence, std::string_view Field)
{
    if (TrackType == OwnTrack)
        return ResolveOwn(Field);
    TFieldRef Ref;
    const bool General = TrackType == "General";
    // One General and at most one Audio track: a later occurrence, or another kind of
    // track, is one the file does not have.
    if ((!General && TrackType != "Audio") || (Occurrence != "*" && Occurrence != "1" && !Occurrence.empty())) {
        Ref.NoTrack = true;
        return Ref;
    }
    std::string Name(Field);
    // "extra[1]/ICMT" and "extra/ICMT" both become "extra/ICMT".
    for (const std::string_view Extra : {"extra[1]/", "extra/"})
        if (Name.starts_with(Extra)) {
            Name = "extra/" + Name.substr(Extra.size());
            break;
        }
    Ref.Id = IndexOf(General ? TTrack::General : TTrack::Audio, Name);
    if (Ref.Id >= 0) {
        Ref.Arg = FieldTable()[static_cast<std::size_t>(Ref.Id)].Arg;
    } else if (General && Name.size() == 10 && Name.starts_with("extra/I") && !NamedInfoId(Name.substr(6))) {
        Ref.Id = IndexOf(TTrack::General, AnyExtra);
        Ref.Arg = Name.substr(6);
    }
    return Ref;
}

TLookup Lookup(const TFieldRef& Ref, const TSubject& Subject)
{
    if (Ref.NoTrack)
        return Absent();
    if (Ref.Id < 0)
        return Unknown();
    const TFieldInfo& Field = FieldTable()[static_cast<std::size_t>(Ref.Id)];
    return Field.Get(Subject, Ref);
}

TLookup Found(std::string Text, std::optional<std::uint64_t> Offset)
{
    return {TState::Value, {std::move(Text), Offset}};
}

}  // namespace wavpeek::policy::detail
