// A check's result in the JSON output of the check command, section by section. Keys
// go in the order a person reads them: what the file is, then its parts.
#include "AuditKeys.h"
#include "CheckBodies.h"
#include "CheckRender.h"
#include "Hex.h"

#include "Names.h"

namespace wavpeek::report {

namespace {

using namespace wavpeek::check;
using TJson = nlohmann::ordered_json;

// The identifier's four bytes are read as Latin-1 and converted, so the JSON holds valid UTF-8
// whatever bytes the file has.
TJson IdJson(const TId& Id)
{
    return Latin1ToUtf8(std::string(Id.begin(), Id.end()));
}

// An empty name from the name tables becomes null rather than "".
TJson NameOrNull(std::string_view Name)
{
    return Name.empty() ? TJson(nullptr) : TJson(Name);
}

template <typename T>
TJson OrNull(const std::optional<T>& Value)
{
    return Value ? TJson(*Value) : TJson(nullptr);
}

void PutHead(const TCheckResult& R, TJson& J)
{
    // Kind is null when the head was not recognised.
    J["kind"] = R.Kind == TKind::Unknown ? TJson(nullptr) : TJson(KindName(R.Kind));
    // Only a RIFF head of 12 bytes has one.
    J["form_type"] = R.Kind == TKind::Unknown || R.Length < 12 ? TJson(nullptr) : IdJson(R.FormType);
    J["riff_size"] = R.RiffSize;
    J["riff_size_field"] = R.RiffSizeField;
    J["length"] = R.Length;
    // The "ds64" object appears only when the result has one; its table lists each id with its
    // size.
    if (R.Ds64) {
        TJson Table = TJson::array();
        for (const auto& [Id, Size] : R.Ds64->Table)
            Table.push_back({{"id", IdJson(Id)}, {"size", Size}});
        J["ds64"] = {{"riff_size", R.Ds64->RiffSize},
                     {"data_size", R.Ds64->DataSize},
                     {"sample_count", R.Ds64->SampleCount},
                     {"table_length", R.Ds64->TableLength},
                     {"table", Table}};
    }
}

// A chunk's members before its children, and those after them: the parts of its
// object that are bounded whatever the file holds.
TJson ChunkHead(const TChunk& Chunk)
{
    // Built from the chunk's fixed fields only, so its size does not depend on how many children
    // or how long a body the file holds.
    TJson J = {
        {"offset", Chunk.Offset},
        {"id", IdJson(Chunk.Id)},
        {"size", Chunk.Size},
        {"size_field", Chunk.SizeField},
        {"body_in_file", Chunk.BodyInFile},
        {"pad", Chunk.Pad == TPad::None ? TJson(nullptr) : TJson(PadName(Chunk.Pad))},
    };
    // A value exists only when a pad byte was read: None and Missing have none to show.
    if (Chunk.Pad != TPad::None && Chunk.Pad != TPad::Missing)
        J["pad_value"] = Chunk.PadValue;
    if (Chunk.IsList)
        J["list_type"] = IdJson(Chunk.ListType);
    return J;
}

TJson ChunkTail(const TChunk& Chunk)
{
    TJson J = TJson::object();
    // Each of these is written only when it departs from the usual case: a placeholder, an end
    // other than Stated, or a nonzero overrun past the RIFF end.
    if (Chunk.Placeholder)
        J["placeholder"] = true;
    if (Chunk.End != TDataEnd::Stated)
        J["data_end"] = DataEndName(Chunk.End);
    if (Chunk.PastRiffEnd != 0)
        J["past_riff_end"] = Chunk.PastRiffEnd;
    AddChunkBody(Chunk, J);
    return J;
}

// Head, then the "chunks" array of children built recursively, then the tail members moved in.
// This gives the same key order that WriteChunk streams.
TJson ChunkJson(const TChunk& Chunk)
{
    TJson J = ChunkHead(Chunk);
    if (Chunk.IsList) {
        J["chunks"] = TJson::array();
        for (const TChunk& Child : Chunk.Children)
            J["chunks"].push_back(ChunkJson(Child));
    }
    TJson Tail = ChunkTail(Chunk);
    for (auto& Member : Tail.items())
        J[Member.key()] = std::move(Member.value());
    return J;
}

void PutChunkTree(const TCheckResult& R, TJson& J)
{
    J["chunks"] = TJson::array();
    for (const TChunk& Chunk : R.Chunks)
        J["chunks"].push_back(ChunkJson(Chunk));
    J["chunk_count"] = R.ChunkCount;
    J["unlisted_chunks"] = R.UnlistedChunks;
}

TJson FormatJson(const TFormat& F)
{
    TJson J = {{"offset", F.Offset},
               {"size", F.ChunkSize},
               {"format_tag", F.Tag},
               {"format_name", NameOrNull(FormatTagName(F.Tag))},
               {"channels", F.Channels},
               {"sample_rate", F.SampleRate},
               {"byte_rate", F.ByteRate},
               {"block_align", F.BlockAlign},
               {"bits_per_sample", F.BitsPerSample},
               {"cb_size", OrNull(F.CbSize)}};
    // Extensible members are added only for an extensible format. sub_format_name is null when no
    // tag was recognised.
    if (F.Extensible) {
        const TExtensible& E = *F.Extensible;
        J["valid_bits"] = E.ValidBits;
        J["channel_mask"] = E.ChannelMask;
        J["sub_format"] = E.SubFormatText;
        J["sub_format_name"] = E.SubFormatTag ? NameOrNull(FormatTagName(*E.SubFormatTag)) : TJson(nullptr);
    }
    J["samples_per_block"] = OrNull(F.SamplesPerBlock);
    // Coefficients are written as [first, second] pairs, and only when a coefficient count was
    // read.
    if (F.CoefficientCount) {
        J["coefficient_count"] = *F.CoefficientCount;
        J["coefficients"] = TJson::array();
        for (const auto& [First, Second] : F.Coefficients)
            J["coefficients"].push_back({First, Second});
    }
    return J;
}

TJson FactJson(const TFact& Fact)
{
    return {{"offset", Fact.Offset}, {"size", Fact.Size}, {"sample_length", OrNull(Fact.SampleLength)}};
}

TJson DataJson(const TData& D)
{
    // The duration key comes from the audit keys, because a later audit reads it back from this
    // object.
    return {{"offset", D.Offset},
            {"size", D.Size},
            {"size_field", D.SizeField},
            {"placeholder", D.Placeholder},
            {"end", DataEndName(D.End)},
            {"available", D.Available},
            {"blocks", OrNull(D.Blocks)},
            {"samples_per_block", OrNull(D.SamplesPerBlock)},
            {"frames", OrNull(D.Frames)},
            {audit::Duration, OrNull(D.Seconds)},
            {"duration_from", NameOrNull(BasisName(D.Basis))}};
}

TJson DiagnosticJson(const TDiagnostic& D)
{
    TJson Numbers = TJson::object();
    for (const auto& [Name, Value] : D.Numbers)
        Numbers[Name] = Value;
    TJson J = {{"severity", SeverityName(D.Severity)},
               {"code", CodeKey(D.Code)},
               {"offset", D.Offset},
               {"message", Latin1ToUtf8(D.Message)},
               {"numbers", Numbers}};
    // A collapsed run carries its size and last offset. A single diagnostic omits both.
    if (D.Count > 1) {
        J["count"] = D.Count;
        J["last_offset"] = D.LastOffset;
    }
    return J;
}

// What a query counts on, whatever the limit left out.
void PutCounts(const TCheckResult& R, TJson& J)
{
    // These counts come from the result, not from the diagnostics array, so they stay whole when
    // the limit suppressed some entries.
    J["suppressed_diagnostics"] = R.SuppressedDiagnostics;
    J[audit::Errors] = R.Errors;
    J[audit::Warnings] = R.Warnings;
    J["notes"] = R.Notes;
}

void PutDiagnostics(const TCheckResult& R, TJson& J)
{
    J["diagnostics"] = TJson::array();
    for (const TDiagnostic& D : CollapsedRuns(R.Diagnostics))
        J["diagnostics"].push_back(DiagnosticJson(D));
    PutCounts(R, J);
}

TJson AccountJson(const TAccount& A)
{
    return {{"header", A.Header}, {"chunk_headers", A.ChunkHeaders}, {"bodies", A.Bodies}, {"pad_bytes", A.PadBytes},
            {"gaps", A.Gaps},     {"trailing", A.Trailing},          {"total", A.Total()}};
}

template <typename T, typename TMake>
TJson OrNull(const std::optional<T>& Value, TMake Make)
{
    return Value ? Make(*Value) : TJson(nullptr);
}

// Writes the members of Object without its braces, after a comma unless First.
void WriteMembers(const TJson& Object, std::ostream& Out, bool& First)
{
    // Dumps the object, then writes it without its braces. E.g. {"a":1} writes "a":1, while an
    // empty object dumps to "{}" (two characters), writes nothing and leaves First as it was.
    const std::string Text = Object.dump();
    if (Text.size() <= 2)
        return;
    if (!First)
        Out << ',';
    Out.write(Text.data() + 1, static_cast<std::streamsize>(Text.size() - 2));
    First = false;
}

// Streams the same object ChunkJson builds, but writes each child directly to Out instead of
// holding the whole subtree. The head always has members, so the comma before "chunks" always
// follows one.
void WriteChunk(const TChunk& Chunk, std::ostream& Out)
{
    bool First = true;
    Out << '{';
    WriteMembers(ChunkHead(Chunk), Out, First);
    if (Chunk.IsList) {
        Out << ",\"chunks\":[";
        for (std::size_t I = 0; I < Chunk.Children.size(); ++I) {
            Out << (I != 0 ? "," : "");
            WriteChunk(Chunk.Children[I], Out);
        }
        Out << ']';
    }
    WriteMembers(ChunkTail(Chunk), Out, First);
    Out << '}';
}

// Writes a named array, one element at a time.
template <typename T, typename TWrite>
void WriteArray(const char* Name, const std::vector<T>& Items, std::ostream& Out, TWrite Write)
{
    // Always starts with a comma, so it must come after at least one member already written.
    Out << ",\"" << Name << "\":[";
    for (std::size_t I = 0; I < Items.size(); ++I) {
        Out << (I != 0 ? "," : "");
        Write(Items[I]);
    }
    Out << ']';
}

}  // namespace

// Streams one file's object in this order: name, stamp, samples' md5, RIFF head, chunks, format,
// fact, data, diagnostics, then counts and account. The stamp and md5 must come before "chunks",
// because a later audit's scan reads only the head before that member.
void WriteCheckJson(const std::string& FileName, const TCheckResult& Result, std::ostream& Out, const TJson& Stamp,
                    const std::set<TCode>& Accepted, bool LayoutNotes)
{
    bool First = true;
    TJson Head;
    PutFileName(Head, FileName);
    // A stamp that is not an object adds nothing.
    if (Stamp.is_object())
        for (const auto& Member : Stamp.items())
            Head[Member.key()] = Member.value();
    // Beside the stamp: the fixity a later audit compares, read from the top level.
    if (Result.DataMd5)
        Head[audit::Md5] = HexBytes(*Result.DataMd5);
    PutHead(Result, Head);
    Out << '{';
    WriteMembers(Head, Out, First);
    WriteArray(audit::Chunks.data(), Result.Chunks, Out, [&](const TChunk& Chunk) { WriteChunk(Chunk, Out); });
    TJson Middle;
    Middle["chunk_count"] = Result.ChunkCount;
    Middle["unlisted_chunks"] = Result.UnlistedChunks;
    Middle["format"] = OrNull(Result.Format, FormatJson);
    Middle["fact"] = OrNull(Result.Fact, FactJson);
    Middle[audit::Data] = OrNull(Result.Data, DataJson);
    WriteMembers(Middle, Out, First);
    // Collects the offsets of pad bytes found nonzero.
    std::set<std::uint64_t> NonZeroPads;
    for (const TDiagnostic& D : Result.Diagnostics)
        if (D.Code == TCode::PadNonZero)
            NonZeroPads.insert(D.Offset);
    std::vector<TDiagnostic> Shown;
    // A PadPresent note is kept only with LayoutNotes, or when a PadNonZero shares its offset.
    // E.g. both at offset 1001 keep the note, while a lone PadPresent at 2001 is dropped.
    for (const TDiagnostic& D : Result.Diagnostics)
        if (LayoutNotes || D.Code != TCode::PadPresent || NonZeroPads.contains(D.Offset))
            Shown.push_back(D);
    WriteArray(audit::Diagnostics.data(), CollapsedRuns(Shown), Out, [&](const TDiagnostic& D) {
        TJson J = DiagnosticJson(D);
        // Each diagnostic whose code --accept named is marked, so its weight can be discounted by
        // readers of the audit.
        if (Accepted.contains(D.Code))
            J[audit::Accepted] = true;
        Out << J.dump();
    });
    TJson Tail;
    PutCounts(Result, Tail);
    Tail["account"] = AccountJson(Result.Account);
    WriteMembers(Tail, Out, First);
    Out << '}';
}

// Builds the whole result as one object in memory, for renderers of whole results. It has no
// stamp, md5 or accepted marks, and keeps every diagnostic, PadPresent notes included.
TJson CheckJson(const std::string& FileName, const TCheckResult& Result)
{
    TJson J;
    PutFileName(J, FileName);
    PutHead(Result, J);
    PutChunkTree(Result, J);
    J["format"] = OrNull(Result.Format, FormatJson);
    J["fact"] = OrNull(Result.Fact, FactJson);
    J["data"] = OrNull(Result.Data, DataJson);
    PutDiagnostics(Result, J);
    J["account"] = AccountJson(Result.Account);
    return J;
}

}  // namespace wavpeek::report
