// Where the samples are when their header is lost: the largest run of bytes after the
// metadata that is no chunk, or, for a zeroed head, where a sibling file of the same
// recorder has them. Their header is written in front of them; their end is then decided
// as for any "data" chunk whose size was never written.
#include "Evidence.h"

#include "TrailingBytes.h"

#include <algorithm>

namespace wavpeek::repair {

namespace {

// The most bytes of a zeroed head left out before the samples.
constexpr std::uint64_t HeadLimit = 16 << 20;

// An Id ("RIFF", "data") with a size never written, 0xFFFFFFFF: the check of the rebuilt
// file then decides where the samples end, as for a recorder that never finalised it.
TBytes Header(const char* Id)
{
    TBytes Bytes = {static_cast<std::uint8_t>(Id[0]), static_cast<std::uint8_t>(Id[1]),
                    static_cast<std::uint8_t>(Id[2]), static_cast<std::uint8_t>(Id[3])};
    Bytes.resize(8);
    PutU32Le(Bytes.data() + 4, 0xFFFFFFFF);
    return Bytes;
}

bool Printable(const std::uint8_t* Id)
{
    return std::all_of(Id, Id + 4, [](std::uint8_t B) { return B >= 0x20 && B <= 0x7E; });
}

// Why the bytes at At, up to End, are no chunk.
std::string NoChunk(const TByteSource& In, std::uint64_t At, std::uint64_t End)
{
    std::uint8_t Head[8] = {};
    In.ReadAt(At, Head, static_cast<std::size_t>(std::min<std::uint64_t>(8, End - At)));
    if (End - At >= 8 && Printable(Head)) {
        std::string Text(1, '"');
        Text.append(reinterpret_cast<const char*>(Head), 4);
        return Text + "\" with size " + Num(GetU32Le(Head + 4)) + " would run past them";
    }
    std::string Hex = HexDigits(Head[0], 2);
    for (int I = 1; I < 4; ++I) {
        Hex += ' ';
        Hex += HexDigits(Head[I], 2);
    }
    return "the four bytes at " + Num(At) + ", " + Hex + ", are no chunk identifier";
}

// The file's own chain of whole chunks after its zeroed head, from a known identifier on
// to its "data" header: the bytes prove where its samples start, whatever a sibling says.
struct TOwnChain {
    std::uint64_t Start = 0;    // the first chunk of the chain
    std::uint64_t Samples = 0;  // the body of its "data"
    bool HasFormat = false;     // a whole "fmt " among its chunks
};

std::optional<TOwnChain> OwnChain(const TByteSource& In, std::uint64_t From, std::uint64_t Length)
{
    constexpr int HopLimit = 512;
    const auto Follow = [&](std::uint64_t At) -> std::optional<TOwnChain> {
        TOwnChain Chain{At, 0, false};
        for (int Hop = 0; Hop < HopLimit && Length - At >= 8; ++Hop) {
            std::uint8_t Head[8];
            In.ReadAt(At, Head, 8);
            if (!Printable(Head))
                return std::nullopt;
            const std::uint64_t Size = GetU32Le(Head + 4);
            // A "data" header alone proves something only right after the zeros: one in
            // the body of a chunk (a cue point's) is no header.
            if (FourCCAt(Head) == FourCC("data")) {
                if (Hop == 0 && At != From)
                    return std::nullopt;
                Chain.Samples = At + 8;
                return Chain;
            }
            if (Size > Length - At - 8)
                return std::nullopt;
            Chain.HasFormat = Chain.HasFormat || (FourCCAt(Head) == FourCC("fmt ") && Size >= 16);
            At += 8 + Size + (NeedsPad(Size) ? 1 : 0);
        }
        return std::nullopt;
    };
    constexpr std::size_t Block = 64 * 1024;
    std::vector<std::uint8_t> Buffer(Block + 3);
    const std::uint64_t Until = std::min(Length, From + HeadLimit);
    for (std::uint64_t Base = From; Base + 8 <= Until; Base += Block) {
        const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Block, Until - Base));
        std::fill(Buffer.begin(), Buffer.end(), 0);
        In.ReadAt(Base, Buffer.data(), std::min<std::uint64_t>(Count + 3, Length - Base));
        for (std::size_t I = 0; I < Count; ++I)
            if (IsKnownId(FourCCAt(Buffer.data() + I)))
                if (std::optional<TOwnChain> Chain = Follow(Base + I))
                    return Chain;
    }
    return std::nullopt;
}

}  // namespace

std::uint64_t MetadataEnd(const TCheckResult& R, std::size_t& Next)
{
    std::uint64_t End = 12;
    for (Next = 0; Next < R.Chunks.size(); ++Next) {
        const TChunk& C = R.Chunks[Next];
        if (C.Offset != End || C.BodyInFile != C.Size)
            break;
        End = C.Offset + 8 + C.Size + (C.Pad == TPad::Zero || C.Pad == TPad::NonZero ? 1 : 0);
    }
    return End;
}

std::optional<TPlan> PlanDataHeader(const TCheckResult& R, const TByteSource& In, const TReconstruct& Reconstruct)
{
    if (R.Kind != TKind::Riff || !R.Format || R.Format->BlockAlign == 0 || R.Data)
        return std::nullopt;
    // The metadata: whole chunks that chain from the head; the format among them.
    std::size_t Next = 0;
    const std::uint64_t Start = MetadataEnd(R, Next);
    if (Start <= R.Format->Offset || Start >= R.Length)
        return std::nullopt;
    // The chunks after the metadata are whole ones with printable identifiers; what the
    // walk read out of samples is none. The largest run before, between or after them.
    std::vector<const TChunk*> After;
    for (std::size_t I = Next; I < R.Chunks.size(); ++I)
        if (R.Chunks[I].BodyInFile == R.Chunks[I].Size && Printable(R.Chunks[I].Id.data()))
            After.push_back(&R.Chunks[I]);
    std::uint64_t From = Start, To = After.empty() ? R.Length : After.front()->Offset;
    for (std::size_t I = 0; I < After.size(); ++I) {
        const TChunk& C = *After[I];
        const std::uint64_t End = C.Offset + 8 + C.Size + (C.Pad == TPad::Zero || C.Pad == TPad::NonZero ? 1 : 0);
        const std::uint64_t Until = I + 1 < After.size() ? After[I + 1]->Offset : R.Length;
        if (Until > End && Until - End > To - From) {
            From = End;
            To = Until;
        }
    }
    if (To - From < R.Format->BlockAlign)
        return std::nullopt;
    // A chunk header the file ends inside, or one whose size runs past the run, is that
    // header: the identifier's bytes are no samples.
    std::uint8_t Id[4] = {};
    const std::size_t IdBytes = static_cast<std::size_t>(std::min<std::uint64_t>(4, To - From));
    In.ReadAt(From, Id, IdBytes);
    if ((To - From < 8 && StartsKnownId(Id, IdBytes)) || (IdBytes == 4 && IsKnownId(FourCCAt(Id)))) {
        TPlan Plan;
        const std::string Name(reinterpret_cast<const char*>(Id), IdBytes);
        Plan.Refusals.push_back(Refusal(TRefusalCode::NoSamples, From, {Num(From), "\"" + Name + "\""}));
        return Plan;
    }
    const std::string Why =
        NoChunk(In, From, To) + ", and no chunk starts before " + (To == R.Length ? "the end of the file" : Num(To));
    TPlan Plan;
    Plan.Evidence.push_back(
        {"no-chunk", "the " + Bytes(To - From) + " from " + Num(From) + " to " + Num(To) + " are no chunk: " + Why,
         From, To});
    if (!Reconstruct.Enabled) {
        Plan.Refusals.push_back(
            Refusal(TRefusalCode::DataHeaderEvidence, From, {Bytes(To - From), Num(From), Num(To), Why}));
        return Plan;
    }
    // Before a chunk the run's length is the size, less a zero pad byte that ends it
    // after whole frames; at the end of the file, the check of the result decides.
    TBytes Data = Header("data");
    if (To < R.Length) {
        std::uint8_t Last = 1;
        In.ReadAt(To - 1, &Last, 1);
        const std::uint64_t Size =
            NeedsPad(To - From) && Last == 0 && (To - From - 1) % R.Format->BlockAlign == 0 ? To - From - 1 : To - From;
        if (Size < 0x7FFFF000)
            PutU32Le(Data.data() + 4, static_cast<std::uint32_t>(Size));
    }
    TEdits Edits;
    Edits.Insert(From, Data);
    Plan.Changes.push_back({From, TAction::Insert, "data_header", "\"data\" header", TValue(),
                            Text("before the " + Bytes(To - From) + " to " + Num(To)),
                            "no \"data\" header: the largest run of bytes after the metadata that is no chunk "
                            "holds the samples"});
    Plan.Layout = TLayout(Edits, R.Length);
    return Plan;
}

std::optional<TPlan> PlanZeroedHead(const TCheckResult& R, const TByteSource& In, const TReconstruct& Reconstruct)
{
    if (R.Kind != TKind::Unknown || R.Length < 12 || In.FindNonZero(0, 12) != 12)
        return std::nullopt;
    const std::uint64_t Zeroed = In.FindNonZero(0, R.Length);
    if (Zeroed == R.Length)
        return std::nullopt;
    TPlan Plan;
    Plan.Evidence.push_back({"zeroed-head", "the first " + Bytes(Zeroed) + " are zero", 0, Zeroed});
    const auto Refuse = [&](TRefusal Why) {
        Plan.Refusals.push_back(std::move(Why));
        return Plan;
    };
    if (!Reconstruct.Enabled)
        return Refuse(Refusal(TRefusalCode::HeadZeroed, 0,
                              {Bytes(Zeroed), "--reconstruct --like REF.wav would take where the samples start, "
                                              "and their format, from a sibling file of the same recorder"}));
    if (!Reconstruct.Like)
        return Refuse(
            Refusal(TRefusalCode::HeadZeroed, 0,
                    {Bytes(Zeroed), "nothing tells where the samples start: --like REF.wav, a sibling file of the same "
                                    "recorder, can"}));
    const TReference& Like = *Reconstruct.Like;
    if (!Like.Unfit.empty())
        return Refuse(Refusal(TRefusalCode::LikeUnfit, 0, {Like.Name, Like.Unfit}));
    // The file's own chain outranks the sibling's layout; without one, the sibling's must
    // fit: its "data" header's place in this file is zeroed, or holds one.
    const std::optional<TOwnChain> Own = OwnChain(In, Zeroed, R.Length);
    const std::uint64_t Samples = Own ? Own->Samples : Like.DataBody;
    const std::uint64_t Keep = Own ? Own->Start : Samples;  // the input kept from here on
    if (!Own && Samples > HeadLimit)
        return Refuse(
            Refusal(TRefusalCode::LikeUnfit, 0,
                    {Like.Name, "its samples start at " + Num(Samples) + ", further in than a head is rebuilt"}));
    if (Samples >= R.Length)
        return Refuse(Refusal(TRefusalCode::LikeUnfit, 0,
                              {Like.Name, "its samples start at " + Num(Samples) + ", past the end of this file"}));
    if (!Own && Zeroed + 8 <= Samples)
        return Refuse(Refusal(TRefusalCode::LikeUnfit, 0,
                              {Like.Name, "its samples start at " + Num(Samples) +
                                              ", but this file holds no \"data\" "
                                              "header before " +
                                              Num(Samples) + ": its head is laid out otherwise"}));
    const TFormatFound Found = FindFormat(FormatSources(R, Reconstruct), 0, "zeroed");
    Plan.Evidence.insert(Plan.Evidence.end(), Found.Evidence.begin(), Found.Evidence.end());
    if (Found.Disagreement)
        return Refuse(*Found.Disagreement);
    if (Own)
        Plan.Evidence.push_back({"own-chain",
                                 "a chain of whole chunks from " + Num(Own->Start) +
                                     " runs to this file's own \"data\" header: its samples start at " + Num(Samples) +
                                     " (in " + Like.Name + " at " + Num(Like.DataBody) + ")",
                                 Own->Start, Samples});
    else
        Plan.Evidence.push_back({"like-layout", "in " + Like.Name + " the samples start at " + Num(Samples), 0, 0});

    // The zeroed bytes before what is kept are left out: nothing of what they held is made
    // up. Zeros where the samples are stay samples, in their place in time. What is not
    // zero before what is kept is no proven chunk: it goes to a side file.
    const std::uint64_t Left = std::min(Zeroed, Keep);
    std::string Kept = "bytes 0 to " + Num(Left) + " are zero and left out; none of the metadata they held is rebuilt";
    if (Zeroed > Samples)
        Kept += "; bytes " + Num(Samples) + " to " + Num(Zeroed) + " are zero where the samples are, kept as samples";
    Plan.Evidence.push_back({"zeroed-left-out", Kept, 0, Left});
    TEdits Edits;
    TBytes Head = Header("RIFF");
    Head.insert(Head.end(), {'W', 'A', 'V', 'E'});
    if (!Own || !Own->HasFormat)
        Head.insert(Head.end(), Like.FmtChunk.begin(), Like.FmtChunk.end());
    if (!Own) {
        const TBytes Data = Header("data");
        Head.insert(Head.end(), Data.begin(), Data.end());
    }
    Edits.Insert(0, Head);
    for (std::uint64_t At = 0; At < Keep; ++At)
        Edits.Drops.insert(At);
    const std::string Source = Own ? (Own->HasFormat ? "a RIFF head before the file's own chunks"
                                                     : "a RIFF head, and the \"fmt \" of " + Like.Name)
                                   : "the head of " + Like.Name + ", whose samples start at " + Num(Samples);
    Plan.Changes.push_back({0, TAction::Insert, "head",
                            Own ? "RIFF head" + std::string(Own->HasFormat ? "" : " and \"fmt \"")
                                : "RIFF head, \"fmt \" and \"data\" header",
                            TValue(), Text(Bytes(Head.size())), Source});
    Plan.Changes.push_back({0, TAction::Remove, "zeroed_head", "zeroed head", Text(Bytes(Left)), TValue(),
                            "zero bytes before the samples: what they held is not made up"});
    if (Zeroed < Keep) {
        const TSideFile Side{".wavpeek-head-" + Num(Zeroed), Zeroed, Keep - Zeroed};
        Plan.SideFiles.push_back(Side);
        Plan.Evidence.push_back({"head-remnant",
                                 "bytes " + Num(Zeroed) + " to " + Num(Keep) + " are not zero but come before " +
                                     (Own ? "the file's own chunks" : "the samples") +
                                     ": no proven chunk, they go to the side file FILE" + Side.Suffix,
                                 Zeroed, Keep});
        Plan.Changes.push_back(
            {Zeroed, TAction::Remove, "head_remnant", "what is left of the head", Text(Bytes(Keep - Zeroed)), TValue(),
             "before the samples and no proven chunk: its bytes go to the side file FILE" + Side.Suffix});
    }
    Plan.Layout = TLayout(Edits, R.Length);
    return Plan;
}

}  // namespace wavpeek::repair
