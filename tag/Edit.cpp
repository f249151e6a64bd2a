// The new bytes of the chunks an edit touches: "bext", "LIST" "INFO" and "MD5 ".
#include "Chunks.h"
#include "Fields.h"
#include "Hex.h"
#include "LittleEndian.h"
#include "Plan.h"

#include <algorithm>

namespace wavpeek::tag {

namespace {

using TBextEdit = std::pair<const TBextField*, const TFieldEdit*>;

// Reads the little-endian 16-bit number at BextVersionAt; Body must hold the fixed fields, which
// EditBext ensures for both a chunk from the file and a new one.
std::uint16_t VersionOf(const TBytes& Body)
{
    return GetU16Le(Body.data() + BextVersionAt);
}

// Applies every bext edit to one body: the file's chunk, or BextFixed zero bytes when there is
// none. On success it appends at most one replacement to Out and records the changed fields in
// Plan.Changes; on a bad value it sets Plan.Refusal and appends nothing.
void EditBext(const check::TByteSource& Source, const check::TCheckResult& R, const std::vector<TBextEdit>& Edits,
              TTagPlan& Plan, std::vector<TReplacement>& Out)
{
    const check::TChunk* Old = FindChunk(R, "bext");
    if (Old == nullptr && std::all_of(Edits.begin(), Edits.end(), [](const TBextEdit& E) { return !E.second->Value; }))
        return;  // nothing to take out of a chunk the file does not have
    // Refused rather than read, because the fixed-offset writes below would fall past the end of a
    // short body.
    if (Old != nullptr && Old->Size < BextFixed) {
        Plan.Refusal = "the \"bext\" chunk at " + std::to_string(Old->Offset) + " is shorter than its " +
                       std::to_string(BextFixed) + " bytes of fixed fields";
        return;
    }
    TBytes Body;
    if (Old != nullptr) {
        Body = ReadBytes(Source, Old->Offset + 8, Old->Size);
    } else {
        Body.assign(BextFixed, 0);
    }
    // Before serves two comparisons: an unchanged chunk is not rewritten, and each field's old
    // text is reported next to its new one.
    const TBytes Before = Body;
    // A chunk that gains the loudness fields states the ones not given as not
    // measured, never as a measured 0.
    const bool GainsLoudness = std::any_of(Edits.begin(), Edits.end(), [](const TBextEdit& E) {
        return E.second->Value && E.first->Kind == TFieldKind::Loudness;
    });
    // Version 2 is where the loudness fields begin. A new chunk, or an old one below 2 that gains
    // a loudness value, gets all five set to unset and version 2 before the edits run, so one
    // given value leaves the other four reading as not measured.
    if (Old == nullptr || (GainsLoudness && VersionOf(Body) < 2)) {
        for (const TBextField& Field : BextFields())
            if (Field.Kind == TFieldKind::Loudness)
                PutU16Le(Body.data() + Field.At, static_cast<std::uint16_t>(LoudnessUnset));
        PutU16Le(Body.data() + BextVersionAt, 2);
    }
    for (const auto& [Field, Edit] : Edits) {
        // Removal is encoded as the empty value: blank text, unset loudness or a zero UMID. A
        // refusal from EncodeBext stops here with Plan.Refusal already set and nothing added to
        // Out.
        const auto Bytes = EncodeBext(*Field, Edit->Value.value_or(""), Plan.Refusal, Plan.Warnings);
        if (!Bytes)
            return;
        if (Field->Kind == TFieldKind::Loudness && !Edit->Value && VersionOf(Body) < 2)
            continue;  // the bytes are reserved, and zero, before version 2
        if (Field->Kind == TFieldKind::History) {
            // The coding history is whatever follows the fixed fields, so a new history replaces
            // the old one whole instead of being written at an offset.
            Body.resize(BextFixed);
            Body.insert(Body.end(), Bytes->begin(), Bytes->end());
        } else {
            // EncodeBext gives fixed fields exactly Field->Width zero-padded bytes, so this copy
            // overwrites the field's whole slot.
            std::copy(Bytes->begin(), Bytes->end(), Body.begin() + static_cast<std::ptrdiff_t>(Field->At));
        }
        // A field the version before did not have needs the version that has it.
        if (Edit->Value && VersionOf(Body) < Field->Version)
            PutU16Le(Body.data() + BextVersionAt, Field->Version);
    }
    // An existing chunk that comes out byte for byte the same, as when a value is set to what it
    // already holds, is neither reported nor rewritten.
    if (Old != nullptr && Body == Before)
        return;
    // A new chunk has no position yet; its changes are reported at R.Length, the end of the file
    // as check measured it.
    const std::uint64_t BodyAt = Old != nullptr ? Old->Offset + 8 : R.Length;
    for (const TBextField& Field : BextFields()) {
        // Before version 2 the loudness bytes are reserved: no value to show.
        const bool Reserved = Field.Kind == TFieldKind::Loudness && VersionOf(Before) < 2;
        // A loudness field below version 2 shows as empty before the edit, since its reserved
        // bytes hold no value.
        const std::string Was = Reserved ? "" : BextFieldText(Field, Before), Now = BextFieldText(Field, Body);
        // For a chunk from the file a field is listed when its shown text changed; for a new chunk
        // only when it was edited, so the zeroed and unset defaults are not listed.
        if (Old != nullptr ? Was != Now : std::any_of(Edits.begin(), Edits.end(), [&](const TBextEdit& E) {
                return E.first == &Field;
            }))
            Plan.Changes.push_back({Old != nullptr ? BodyAt + Field.At : BodyAt, "bext." + std::string(Field.Name),
                                    Old != nullptr ? std::optional(Was) : std::nullopt, Now,
                                    IsTextField("bext." + std::string(Field.Name))});
    }
    // The version has no row in the field table, so it is reported on its own; a new chunk always
    // reports it, with no previous value.
    if (VersionOf(Body) != VersionOf(Before) || Old == nullptr)
        Plan.Changes.push_back({Old != nullptr ? BodyAt + BextVersionAt : BodyAt, "bext.Version",
                                Old != nullptr ? std::optional(std::to_string(VersionOf(Before))) : std::nullopt,
                                std::to_string(VersionOf(Body)), false});
    // An existing chunk is replaced at its offset over its whole length, pad byte included; a new
    // one carries no offset and a length of 0.
    Out.push_back({"bext", Old ? std::optional(Old->Offset) : std::nullopt, Old ? ChunkLength(*Old) : 0,
                   ChunkBytes("bext", Body)});
}

// One INFO entry as it stands in the list: its four-character Id and its complete bytes, header
// and pad included, so entries left alone are written back exactly as read.
struct TEntry {
    std::string Id;
    TBytes Bytes;  // the whole entry
};

// Gives the text of the first entry with Id, read after the 8-byte header up to the first NUL; the
// pad byte, being zero, never joins it. No such entry gives nullopt.
std::optional<std::string> EntryText(const std::vector<TEntry>& Entries, const std::string& Id)
{
    for (const TEntry& Entry : Entries)
        if (Entry.Id == Id) {
            const auto End = std::find(Entry.Bytes.begin() + 8, Entry.Bytes.end(), std::uint8_t{0});
            return std::string(Entry.Bytes.begin() + 8, End);
        }
    return std::nullopt;
}

// Rebuilds the whole "LIST" "INFO" chunk from its entries in file order, applying the edits one
// after another, so a later edit of the same identifier sees, and reports against, the result of
// an earlier one.
void EditInfo(const check::TByteSource& Source, const check::TCheckResult& R,
              const std::vector<const TFieldEdit*>& Edits, TTagPlan& Plan, std::vector<TReplacement>& Out)
{
    const check::TChunk* Old = FindChunk(R, "LIST", "INFO");
    std::vector<TEntry> Entries;
    if (Old != nullptr)
        for (const check::TChunk& Child : Old->Children)
            Entries.push_back(
                {std::string(Child.Id.begin(), Child.Id.end()), ReadBytes(Source, Child.Offset, ChunkLength(Child))});
    // All INFO changes report the list's offset, or the end of the file when the list is new.
    const std::uint64_t At = Old != nullptr ? Old->Offset : R.Length;
    for (const TFieldEdit* Edit : Edits) {
        const std::string Id = Edit->Field.substr(5);
        const std::optional<std::string> Was = EntryText(Entries, Id);
        const auto Same = [&Id](const TEntry& Entry) { return Entry.Id == Id; };
        if (Edit->Value) {
            TBytes Text(Edit->Value->begin(), Edit->Value->end());
            // The terminating NUL is stored and counted in the entry's size: "abc" makes a 4-byte
            // body and a 12-byte entry; "ab" a 3-byte body plus a pad byte, also 12 bytes.
            Text.push_back(0);
            TEntry New{Id, ChunkBytes(Id, Text)};
            const auto First = std::find_if(Entries.begin(), Entries.end(), Same);
            // A new identifier goes after all existing entries; an existing one keeps the place of
            // its first occurrence.
            if (First == Entries.end()) {
                Entries.push_back(std::move(New));
            } else {
                *First = std::move(New);
                // One value per identifier: a second would contradict the first.
                Entries.erase(std::remove_if(First + 1, Entries.end(), Same), Entries.end());
            }
        } else {
            // Removal takes out every entry with the identifier, duplicates included.
            std::erase_if(Entries, Same);
        }
        // Compares the optionals themselves, so setting an empty value on an absent entry still
        // counts as a change, from none to "", and stores an entry holding only its NUL.
        if (Was != Edit->Value)
            Plan.Changes.push_back({At, Edit->Field, Was, Edit->Value});
    }
    TBytes Body{'I', 'N', 'F', 'O'};
    for (const TEntry& Entry : Entries)
        Body.insert(Body.end(), Entry.Bytes.begin(), Entry.Bytes.end());
    // With no entries left, New stays empty instead of becoming a list holding only "INFO"; an
    // absent list that stays empty then yields no replacement.
    TBytes New = Entries.empty() ? TBytes() : ChunkBytes("LIST", Body);
    // A list rebuilt to exactly its old bytes, order and padding included, produces no
    // replacement.
    if (Old == nullptr ? New.empty() : New == ReadBytes(Source, Old->Offset, ChunkLength(*Old)))
        return;
    Out.push_back(
        {"LIST", Old ? std::optional(Old->Offset) : std::nullopt, Old ? ChunkLength(*Old) : 0, std::move(New)});
}

// "iXML" or "axml": the document as given, byte for byte.
void EditXml(const check::TByteSource& Source, const check::TCheckResult& R, const TFieldEdit& Edit, TTagPlan& Plan,
             std::vector<TReplacement>& Out)
{
    // BuildEdits routes only "iXML" and "axml" here, so the field name serves directly as the
    // chunk Id.
    const std::string& Id = Edit.Field;
    const check::TChunk* Old = FindChunk(R, Id);
    // A document may be hundreds of megabytes: it is copied once, into its chunk.
    static const std::string None;
    const std::string& Value = Edit.Value ? *Edit.Value : None;
    if (Value.find('\0') != std::string::npos) {
        Plan.Refusal = Id + " cannot hold a NUL byte: readers end the document there";
        return;
    }
    // This bound keeps the size within the 32-bit header field it is cast into below.
    if (Value.size() > 0xFFFFFFF0u) {
        Plan.Refusal = Id + " holds at most 4 GiB";
        return;
    }
    TBytes New;
    // An empty value leaves New empty: the document is taken out, or nothing happens when the file
    // has none.
    if (!Value.empty()) {
        // Built in place instead of through ChunkBytes, which would need the document copied into
        // a TBytes first; reserving the final size up front makes that the only allocation.
        New.reserve(8 + Value.size() + Value.size() % 2);
        New.assign(Id.begin(), Id.end());
        New.resize(8);
        PutU32Le(New.data() + 4, static_cast<std::uint32_t>(Value.size()));
        New.insert(New.end(), Value.begin(), Value.end());
        if (Value.size() % 2 != 0)
            New.push_back(0);
    }
    // Compares against the chunk's full bytes in the file, pad included.
    if (Old == nullptr ? New.empty() : New == ReadBytes(Source, Old->Offset, ChunkLength(*Old)))
        return;
    // Changes report document sizes, not their contents.
    Plan.Changes.push_back({Old != nullptr ? Old->Offset : R.Length, Id,
                            Old != nullptr ? std::optional(std::to_string(Old->Size) + " bytes") : std::nullopt,
                            Value.empty() ? std::nullopt : std::optional(std::to_string(Value.size()) + " bytes"),
                            false});
    Out.push_back({Id, Old ? std::optional(Old->Offset) : std::nullopt, Old ? ChunkLength(*Old) : 0, std::move(New)});
}

std::string Hex(const std::array<std::uint8_t, 16>& Digest)
{
    return HexBytes(Digest);
}

// The chunk's 16 bytes for Digest: a little-endian 128-bit number, as archive tools
// and mediainfo read it, so the printed digest's bytes reversed.
TBytes Md5Bytes(const std::array<std::uint8_t, 16>& Digest)
{
    // The 16 bytes reversed: a digest printed 00 11 ... ff is stored as ff ... 11 00.
    return TBytes(Digest.rbegin(), Digest.rend());
}

// Computes the MD5 of the "data" body, then adds an "MD5 " chunk, confirms the one present,
// refuses, or with Force overwrites its digest. It runs last in BuildEdits because DigestOf reads
// all the sample data through Fd.
void EditDigest(const check::TByteSource& Source, int Fd, const check::TCheckResult& R, bool Force,
                const TDigestProgress& Progress, TTagPlan& Plan, std::vector<TReplacement>& Out)
{
    if (!R.Data) {
        Plan.Refusal = "the file has no \"data\" chunk to take the MD5 of";
        return;
    }
    const auto Computed = DigestOf(Fd, R.Data->Offset + 8, R.Data->Size, Progress);
    Plan.Computed = Computed;
    const check::TChunk* Old = FindChunk(R, "MD5 ");
    // A file without the chunk gains one at its end; Force plays no part.
    if (Old == nullptr) {
        Plan.Digest = TDigest::Embedded;
        Plan.Changes.push_back({R.Length, "MD5", std::nullopt, Hex(Computed), false});
        Out.push_back({"MD5 ", std::nullopt, 0, ChunkBytes("MD5 ", Md5Bytes(Computed))});
        return;
    }
    // The stored digest is the first 16 bytes of the body; reversed, they give Stated in printed
    // order, the same order as Computed.
    TBytes Body = ReadBytes(Source, Old->Offset + 8, Old->Size);
    const TBytes Stored(Body.begin(), Body.begin() + 16);
    std::array<std::uint8_t, 16> Stated{};
    std::copy_n(Stored.rbegin(), Stated.size(), Stated.begin());
    // Files written before the archive order hold the digest as it is printed: still
    // the right digest, kept unless asked to rewrite it.
    const bool Printed = Stated != Computed && TBytes(Computed.begin(), Computed.end()) == Stored;
    if (Printed)
        Stated = Computed;
    Plan.Stated = Stated;
    // Three outcomes: matching and stored in archive order is verified whatever Force says;
    // matching in printed order is verified with a warning unless Force; anything else is refused
    // as a mismatch unless Force.
    if (Stated == Computed && (!Printed || !Force)) {
        Plan.Digest = TDigest::Verified;
        if (Printed)
            Plan.Warnings.push_back("the \"MD5 \" chunk holds the right digest in the order it is printed, not as "
                                    "the little-endian number archive tools read (--force rewrites it so)");
        return;
    }
    if (!Force) {
        Plan.Digest = TDigest::Mismatch;
        Plan.Refusal = "the MD5 the file states, " + Hex(Stated) + ", is not that of its data, " + Hex(Computed) +
                       ": the samples changed since it was stored (--force replaces it)";
        return;
    }
    Plan.Digest = TDigest::Replaced;
    const TBytes New = Md5Bytes(Computed);
    // Only the digest bytes are overwritten; anything after the first 16 bytes of the body is
    // kept.
    std::copy(New.begin(), New.end(), Body.begin());
    Plan.Changes.push_back(
        {Old->Offset + 8, "MD5", Hex(Stated) + (Printed ? " (printed order)" : ""), Hex(Computed), false});
    Out.push_back({"MD5 ", Old->Offset, ChunkLength(*Old), ChunkBytes("MD5 ", Body)});
}

}  // namespace

// Sorts the request's edits by target, stopping at the first unknown field or bad INFO identifier,
// then applies bext, INFO, the XML documents and the digest in that order, each only while nothing
// is refused. Any refusal, at sorting or later, returns no replacements at all; Plan keeps the
// refusal, warnings and changes gathered so far.
std::vector<TReplacement> BuildEdits(const check::TByteSource& Source, int Fd, const check::TCheckResult& R,
                                     const TTagRequest& Request, TTagPlan& Plan)
{
    std::vector<TBextEdit> Bext;
    std::vector<const TFieldEdit*> Info, Xml;
    for (const TFieldEdit& Edit : Request.Edits) {
        if (Edit.Field == "iXML" || Edit.Field == "axml") {
            Xml.push_back(&Edit);
        } else if (Edit.Field.starts_with("bext.") && FindBextField(Edit.Field.substr(5)) != nullptr) {
            Bext.emplace_back(FindBextField(Edit.Field.substr(5)), &Edit);
        } else if (Edit.Field.starts_with("INFO.")) {
            // InfoRefusal gives empty text when the identifier and value are acceptable; the
            // Refused check below decides whether to stop.
            Plan.Refusal = InfoRefusal(Edit.Field.substr(5), Edit.Value.value_or(""));
            Info.push_back(&Edit);
        } else {
            Plan.Refusal = "unknown field \"" + Edit.Field + "\": tag edits bext.NAME, INFO.XXXX, iXML and axml";
        }
        if (Plan.Refused())
            return {};
    }
    std::vector<TReplacement> Out;
    if (!Bext.empty())
        EditBext(Source, R, Bext, Plan, Out);
    if (!Plan.Refused() && !Info.empty())
        EditInfo(Source, R, Info, Plan, Out);
    // The last edit of each document is the one that counts.
    for (const char* Id : {"iXML", "axml"}) {
        // Searches from the back: edits iXML=a then iXML=b write only b.
        const auto Last = std::find_if(Xml.rbegin(), Xml.rend(), [Id](const TFieldEdit* E) { return E->Field == Id; });
        if (!Plan.Refused() && Last != Xml.rend())
            EditXml(Source, R, **Last, Plan, Out);
    }
    // Last: the data is read only when every other edit may go ahead.
    if (!Plan.Refused() && Request.EmbedMd5)
        EditDigest(Source, Fd, R, Request.Force, Request.Progress, Plan, Out);
    if (Plan.Refused())
        return {};
    return Out;
}

}  // namespace wavpeek::tag
