// The chunks' pad bytes and the sizes of the lists that hold them; the data's size, as
// the file really holds it; and the sample length "fact" gives.
#include "PlanPass.h"

namespace wavpeek::repair {

// Pad bytes at one level and the sizes of the lists that hold them; returns how many
// bytes the level grows by.
std::int64_t TPlanner::FixLevel(const std::vector<TChunk>& Chunks)
{
    std::int64_t Growth = 0;
    for (const TChunk& C : Chunks) {
        // The data's size and pad are its own repair; after it, sizes that wrapped around
        // made the walk read samples as chunks.
        if ((&C == Data && WrappedSize) || &C == Cut)
            break;
        if (&C == Data)
            continue;
        if (C.BodyInFile != C.Size)
            continue;  // refused already
        std::uint64_t Size = C.Size;
        const std::uint64_t BodyEnd = C.Offset + 8 + C.Size;
        if (C.IsList && !C.Children.empty()) {
            const std::int64_t Inner = FixLevel(C.Children);
            Growth += Inner;
            if (Inner != 0) {
                Size = C.Size + static_cast<std::uint64_t>(Inner);
                SetField(C.Offset + 4, 4, C.Size, Size, "chunk_size", Quoted(C.Id) + " size",
                         "pad bytes inside " + ChunkName(C) + " change its length");
            }
        }
        const bool HadPad = C.Pad == TPad::Zero || C.Pad == TPad::NonZero;
        const std::string PadName = "pad byte after " + ChunkName(C);
        if (NeedsPad(Size) && !HadPad) {
            Edits.Insert(BodyEnd, {0});
            ++Growth;
            Change({BodyEnd, TAction::Insert, "pad_byte", PadName, TValue(), Text("0x00"),
                    Quoted(C.Id) + " has odd size " + Num(Size) + " and no pad byte"});
        } else if (NeedsPad(Size) && C.Pad == TPad::NonZero) {
            Edits.Patches[BodyEnd] = {0};
            Change({BodyEnd, TAction::Set, "pad_byte", PadName, Text(Hex(C.PadValue, 2)), Text("0x00"),
                    "pad bytes are zero"});
        } else if (!NeedsPad(Size) && HadPad) {
            Edits.Drops.insert(BodyEnd);
            --Growth;
            Change({BodyEnd, TAction::Remove, "pad_byte", PadName, Text(Hex(C.PadValue, 2)), TValue(),
                    Quoted(C.Id) + " has even size " + Num(Size) + " now and needs no pad byte"});
        }
    }
    return Growth;
}

void TPlanner::FixData()
{
    const std::uint64_t Body = Data->Offset + 8;
    const bool Rf64 = R.Ds64.has_value();
    StoredDataSize = Rf64 && Data->SizeField == SizeInDs64 ? R.Ds64->DataSize : Data->SizeField;
    std::string Reason;
    if (WrappedSize) {
        DataSize = *WrappedSize;
        Reason = "the file is over 4 GiB and the 32-bit size wrapped around: the data holds " + Bytes(DataSize);
    } else if (Data->End == TDataEnd::Chain) {
        DataSize = Data->Size;
        Reason = (Data->Placeholder ? "the header was never finalised: " : "the data size was wrong: ") +
                 Bytes(DataSize) + " of data end where a chain of whole chunks runs on to the end of the file";
    } else if (Data->End == TDataEnd::Frames) {
        DataSize = Data->Size;
        Reason = "the sizes were from the last header update: " + Bytes(DataSize) +
                 " of data in whole frames run to the end of the file";
    } else if (Data->Placeholder) {
        DataSize = Data->Size;
        Reason = "the header was never finalised: " + Bytes(DataSize) + " of data run to the end of the file";
    } else if (Data->BodyInFile < Data->Size) {
        DataSize = Data->BodyInFile;
        Reason = "the file was cut: it holds " + Num(DataSize) + " of the " + Num(Data->Size) + " bytes stated";
    } else {
        DataSize = Data->Size;
    }
    DataChanged = DataSize != StoredDataSize;
    if (!DataChanged) {
        // Not repaired, so its pad byte is like any other chunk's.
        const std::vector<TChunk> Alone{*Data};
        FixLevel(Alone);
        return;
    }
    if (Rf64 && Data->SizeField == SizeInDs64) {
        SetField(28, 8, R.Ds64->DataSize, DataSize, "ds64_data_size", "ds64 data size", Reason);
    } else if (DataSize < Max32) {
        SetField(Data->Offset + 4, 4, Data->SizeField, DataSize, "data_size", "\"data\" size", Reason);
        if (Rf64 && R.Ds64->DataSize != DataSize)
            SetField(28, 8, R.Ds64->DataSize, DataSize, "ds64_data_size", "ds64 data size", Reason);
    } else if (Rf64) {
        SetField(Data->Offset + 4, 4, Data->SizeField, SizeInDs64, "data_size", "\"data\" size",
                 "the data's size is over 4 GiB: it goes in \"ds64\"");
        SetField(28, 8, R.Ds64->DataSize, DataSize, "ds64_data_size", "ds64 data size", Reason);
    }
    // Plain RIFF over 4 GiB: ConvertToRf64 places the size.
    const std::uint64_t End = Body + DataSize;
    if (NeedsPad(DataSize)) {
        const std::string Name = "pad byte after " + ChunkName(*Data);
        // Only a byte the walk took for a pad byte is one; any other after the samples
        // belongs to what follows them, and the pad byte goes in.
        const bool Walked = !WrappedSize && DataSize == Data->Size;
        std::uint8_t Next = 0;
        if (End < Kept)
            In.ReadAt(End, &Next, 1);
        const bool HasPad = Walked ? Data->Pad == TPad::Zero || Data->Pad == TPad::NonZero : End < Kept;
        if (!HasPad) {
            Edits.Insert(End, {0});
            Change({End, TAction::Insert, "pad_byte", Name, TValue(), Text("0x00"),
                    "the data's " + Bytes(DataSize) + " are an odd number"});
        } else if (Next != 0) {
            Edits.Patches[End] = {0};
            Change({End, TAction::Set, "pad_byte", Name, Text(Hex(Next, 2)), Text("0x00"), "pad bytes are zero"});
        }
    }
    if (Frames.Align != 0 && DataSize % Frames.Align != 0)
        Plan.Notes.push_back("\"data\" ends in " + Bytes(DataSize % Frames.Align) + " of a partial " +
                             (Frames.BlockSamples != 0 ? "block" : "frame") + " (" + Num(Frames.Align) +
                             " bytes each); they stay in the data as the file holds them, and check warns about them");
}

void TPlanner::FixFact()
{
    FactLength.reset();
    if (!R.Fact || !R.Fact->SampleLength || Frames.BlockSamples == 0 || Frames.Align == 0)
        return;
    const std::uint64_t Length = *R.Fact->SampleLength;
    FactLength = Length;
    const std::uint64_t Blocks = DataSize / Frames.Align;
    // What a decoder gets from them, a partial last block included.
    const std::uint64_t Held =
        Blocks * Frames.BlockSamples +
        std::min<std::uint64_t>(
            PartialBlockSamples(Frames.Tag, R.Format->Channels, R.Format->BitsPerSample, DataSize % Frames.Align),
            Frames.BlockSamples);
    // As check measures it: only the last block may be padding.
    if ((Length <= Held && Length + Frames.BlockSamples > Held) || Held > Max32)
        return;
    FactLength = Held;
    SetField(R.Fact->Offset + 8, 4, Length, Held, "fact_sample_length", "\"fact\" sample length",
             "the " + Num(Blocks) + " whole blocks of \"data\"" +
                 (DataSize % Frames.Align != 0 ? " and its partial last block decode to " : " hold ") + Num(Held) +
                 " samples (" + Num(Frames.BlockSamples) + " a block), of which only the last block's can be padding");
}

}  // namespace wavpeek::repair
