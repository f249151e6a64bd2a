// The RIFF size, and the 64-bit sizes of a file that outgrows 32 bits: its head made
// RF64, with "ds64" made of reserved "JUNK" or inserted.
#include "PlanPass.h"

#include <algorithm>

namespace wavpeek::repair {

std::uint64_t TPlanner::SampleCount() const
{
    // No block align gives 0. For linear samples only whole frames count: 1000000 bytes at an
    // align of 6 give 166666.
    if (Frames.Align == 0)
        return 0;
    if (Frames.Linear)
        return DataSize / Frames.Align;
    // For a block-coded format, the fact length as FixFact repaired it comes first; without it,
    // whole blocks times their samples, which is 0 when BlockSamples is 0.
    if (FactLength)
        return *FactLength;
    return DataSize / Frames.Align * Frames.BlockSamples;
}

void TPlanner::ConvertToRf64(std::uint64_t Length)
{
    // A "JUNK" chunk right after the head, as writers reserve it for this: it becomes
    // "ds64" in place, and what it has beyond 28 bytes stays "JUNK".
    const TChunk* Junk = nullptr;
    if (!R.Chunks.empty() && R.Chunks.front().Offset == 12 &&
        (R.Chunks.front().Id == FourCC("JUNK") || R.Chunks.front().Id == FourCC("junk")))
        Junk = &R.Chunks.front();
    // The "JUNK" is used only when it is whole in the file and its body either fits the ds64 sizes
    // exactly or leaves at least 8 bytes over for a "JUNK" header; a leftover of 1 to 7 bytes
    // could not be a chunk.
    if (Junk && (Junk->BodyInFile != Junk->Size || Junk->Size < Ds64SizesLength ||
                 (Junk->Size != Ds64SizesLength && Junk->Size < Ds64SizesLength + 8)))
        Junk = nullptr;
    // An inserted "ds64" lengthens the file by its header and body, and the RIFF size written
    // below must count them.
    if (!Junk)
        Length += 8 + Ds64SizesLength;
    TBytes Ds64(8 + Ds64SizesLength, 0);
    std::copy_n("ds64", 4, Ds64.begin());
    PutU32Le(Ds64.data() + 4, Ds64SizesLength);
    // The body's fields land at file offsets 20, 28 and 36; the rest of the body stays zero.
    PutU64Le(Ds64.data() + 8, Length - 8);
    PutU64Le(Ds64.data() + 16, DataSize);
    PutU64Le(Ds64.data() + 24, SampleCount());
    const std::string Why = "the file is " + Num(Length) + " bytes long, too long for 32-bit sizes";
    TBytes Head = {'R', 'F', '6', '4', 0, 0, 0, 0};
    PutU32Le(Head.data() + 4, SizeInDs64);
    Edits.Patches[0] = Head;
    Change({0, TAction::Set, "riff_id", "RIFF identifier", Text("RIFF"), Text("RF64"), Why});
    Change({4, TAction::Set, "riff_size", "RIFF size", Number(R.RiffSizeField), Number(SizeInDs64),
            "the real size goes in \"ds64\""});
    if (Junk) {
        // The leftover becomes a "JUNK" whose size leaves out the ds64 body and the new 8-byte
        // header, so it still ends where the old one did and its bytes stay as they were.
        if (Junk->Size > Ds64SizesLength) {
            Ds64.insert(Ds64.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 0});
            PutU32Le(Ds64.data() + Ds64.size() - 4, static_cast<std::uint32_t>(Junk->Size - Ds64SizesLength - 8));
        }
        Edits.Patches[12] = Ds64;
        Change({12, TAction::Set, "ds64", "chunk identifier", Text(std::string(Junk->Id.begin(), Junk->Id.end())),
                Text("ds64"), "its writer reserved it for the 64-bit sizes"});
    } else {
        Edits.Insert(12, Ds64);
        Change({12, TAction::Insert, "ds64", "\"ds64\" chunk", TValue(), Text(Num(8 + Ds64SizesLength) + " bytes"),
                "64-bit sizes need it right after the head; what follows moves by 36 bytes"});
    }
    // Inserted, its fields go in at 12; made of "JUNK", they replace what it held.
    const auto Put = [&](std::uint64_t At, std::string Key, std::string Name, std::uint64_t Value, std::string Reason) {
        // For an inserted "ds64", each field is reported at 12 as part of the insertion; made of
        // "JUNK", the 8 old bytes at At are read to report what the field replaces.
        if (!Junk)
            return Change(
                {12, TAction::Insert, std::move(Key), std::move(Name), TValue(), Number(Value), std::move(Reason)});
        std::uint8_t Old[8];
        In.ReadAt(At, Old, 8);
        Change({At, TAction::Set, std::move(Key), std::move(Name), Number(GetU64Le(Old)), Number(Value),
                std::move(Reason)});
    };
    Put(20, "ds64_riff_size", "ds64 RIFF size", Length - 8, Why);
    Put(28, "ds64_data_size", "ds64 data size", DataSize, "the data's real size");
    Put(36, "ds64_sample_count", "ds64 sample count", SampleCount(), "the frames the data holds");
    TBytes Field(4);
    PutU32Le(Field.data(), SizeInDs64);
    // The data's own size field becomes the marker; any change planned for it earlier, such as
    // FixData's, is dropped so only this one remains.
    Edits.Patches[Data->Offset + 4] = Field;
    std::erase_if(Plan.Changes, [&](const TChange& C) { return C.Offset == Data->Offset + 4; });
    Change({Data->Offset + 4, TAction::Set, "data_size", "\"data\" size", Number(Data->SizeField), Number(SizeInDs64),
            "the real size, " + Num(DataSize) + ", goes in \"ds64\""});
}

void TPlanner::FixRiffSize()
{
    // Bytes after the last chunk that are no chunk stay where they are, after the end the
    // RIFF size gives; check names what they look like.
    std::uint64_t Trailing = 0;
    if (!WrappedSize) {
        // With a cut chunk, the last chunk kept is the one before it in R.Chunks.
        const TChunk& Last = Cut ? *(Cut - 1) : R.Chunks.back();
        // A "data" whose size was repaired runs to the end of what is kept, so nothing trails it;
        // any other last chunk ends after the body the file holds and its pad byte.
        const std::uint64_t LastEnd =
            &Last == Data && DataChanged
                ? Kept
                : Last.Offset + 8 + Last.BodyInFile + (Last.Pad == TPad::Zero || Last.Pad == TPad::NonZero ? 1 : 0);
        Trailing = LastEnd < Kept ? Kept - LastEnd : 0;
    }
    // The length of the repaired file, up to where its chunks end.
    const std::uint64_t Length = TLayout(Edits, Kept).Length() - Trailing;
    const std::uint64_t Size = Length - 8;
    const bool Plain = R.Kind == TKind::Riff || R.Kind == TKind::Rifx;
    // A plain head that needs more than 32 bits: RIFX has no 64-bit form and is refused, RIFF is
    // made RF64.
    if (Plain && (Size > Max32 || DataSize >= Max32)) {
        if (R.Kind == TKind::Rifx)
            return Refuse(Refusal(TRefusalCode::TooLong, 4));
        return ConvertToRf64(Length);
    }
    // A plain head compares its 32-bit field; RF64 compares the size in "ds64", rewritten at 20
    // with 8 bytes.
    const std::uint64_t Stated = Plain ? R.RiffSizeField : R.RiffSize;
    if (Stated == Size)
        return;
    const std::string Reason = Trailing != 0 ? "its chunks end at " + Num(Length) + ", before the " + Bytes(Trailing) +
                                                   " after them that are no chunk"
                                             : "the file is " + Num(Length) + " bytes long and its chunks end there";
    if (Plain)
        SetField(4, 4, R.RiffSizeField, Size, "riff_size", "RIFF size", Reason);
    else
        SetField(20, 8, R.RiffSize, Size, "ds64_riff_size", "ds64 RIFF size", Reason);
}

}  // namespace wavpeek::repair
