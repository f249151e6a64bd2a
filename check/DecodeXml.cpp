// The xml family: "iXML" and "axml", checked by expat.
#include "Decoders.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

namespace wavpeek::check {

namespace {

struct TParserFree {
    void operator()(XML_Parser Parser) const { XML_ParserFree(Parser); }
};

// The root element, and in an "iXML" the text of the few elements that describe the audio.
struct TRoot {
    bool Seen = false;
    std::string Name;
    std::vector<std::string> Path;  // the open elements below the root
    std::string Text;               // of the element open at the deepest level
    TXml* Xml = nullptr;            // an "iXML"'s, to be filled; none for "axml"
};

void OnStartElement(void* Data, const XML_Char* Name, const XML_Char**)
{
    auto* Root = static_cast<TRoot*>(Data);
    Root->Text.clear();
    if (!Root->Seen) {
        Root->Seen = true;
        Root->Name = Name;
        return;
    }
    Root->Path.emplace_back(Name);
}

void OnText(void* Data, const XML_Char* Text, int Length)
{
    auto* Root = static_cast<TRoot*>(Data);
    // Numbers only: a long text is never one of them.
    if (Root->Xml && Root->Path.size() == 2 && Root->Text.size() < 64)
        Root->Text.append(Text, static_cast<std::size_t>(std::min(Length, 64)));
}

// A whole number with nothing but white space around it, no larger than Max.
std::optional<std::uint32_t> WholeNumber(std::string_view Text, std::uint32_t Max)
{
    const std::size_t First = Text.find_first_not_of(" \t\r\n");
    if (First == std::string_view::npos)
        return std::nullopt;
    Text = Text.substr(First, Text.find_last_not_of(" \t\r\n") + 1 - First);
    std::uint32_t Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size() || Value > Max)
        return std::nullopt;
    return Value;
}

void OnEndElement(void* Data, const XML_Char*)
{
    auto* Root = static_cast<TRoot*>(Data);
    if (Root->Xml && Root->Path.size() == 2 && Root->Name == "BWFXML") {
        const std::string& Parent = Root->Path[0];
        const std::string& Name = Root->Path[1];
        TXml& Xml = *Root->Xml;
        // The first of each counts, as a reader of the file meets it.
        if (Parent == "SPEED" && Name == "FILE_SAMPLE_RATE" && !Xml.SampleRate)
            Xml.SampleRate = WholeNumber(Root->Text, 0xFFFFFFFF);
        else if (Parent == "SPEED" && Name == "AUDIO_BIT_DEPTH" && !Xml.BitDepth)
            Xml.BitDepth = WholeNumber(Root->Text, 0xFFFF);
        else if (Parent == "TRACK_LIST" && Name == "TRACK_COUNT" && !Xml.TrackCount)
            Xml.TrackCount = WholeNumber(Root->Text, 0xFFFF);
    }
    Root->Text.clear();
    if (!Root->Path.empty())
        Root->Path.pop_back();
}

// UTF-16 text, which holds zero bytes of its own, ends where only zero bytes follow,
// rounded up to whole 16-bit units.
TByteSpan Utf16Part(TByteSpan Bytes)
{
    std::size_t End = Bytes.size();
    while (End > 0 && Bytes[End - 1] == 0)
        --End;
    return Bytes.first(std::min(Bytes.size(), End + End % 2));
}

}  // namespace

void DecodeXml(TCheckState& State, const TChunkBody& Body, TChunk& Chunk)
{
    const std::vector<std::uint8_t> Bytes = Body.Read(XmlParseLimit);
    const bool BigEndian = Bytes.size() >= 2 && Bytes[0] == 0xFE && Bytes[1] == 0xFF;
    const bool Utf16 = BigEndian || (Bytes.size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE);
    // Writers often pad the text with zero bytes; the text is what comes before them.
    const TByteSpan Text = Utf16 ? Utf16Part(Bytes) : BeforeZero(Bytes);
    TXml Xml;
    Xml.Whole = Text.size() < Bytes.size() || Bytes.size() == Body.Length();
    Xml.TextLength = Text.size() < Bytes.size() ? Text.size() : Body.Length();
    Xml.Checked = Text.size();
    const TByteSpan Head = Part(Text, 0, 4 * TextLimit + 4);
    const std::optional<TText> Utf8 = StrictUtf8Text(Head);
    Xml.Preview = Utf16 ? Utf16Text(Head.subspan(2), BigEndian) : Utf8 ? *Utf8 : ByteText(Head);

    const std::unique_ptr<XML_ParserStruct, TParserFree> Parser(XML_ParserCreate(nullptr));
    if (!Parser)
        throw std::bad_alloc();
    TRoot Root;
    if (Chunk.Id == FourCC("iXML"))
        Root.Xml = &Xml;
    XML_SetUserData(Parser.get(), &Root);
    XML_SetElementHandler(Parser.get(), OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(Parser.get(), OnText);
    const XML_Status Status = XML_Parse(Parser.get(), reinterpret_cast<const char*>(Text.data()),
                                        static_cast<int>(Text.size()), Xml.Whole ? XML_TRUE : XML_FALSE);
    if (Root.Seen)
        Xml.Root = Utf8Text({reinterpret_cast<const std::uint8_t*>(Root.Name.data()), Root.Name.size()});
    if (Status != XML_STATUS_ERROR) {
        if (Xml.Whole)
            Xml.WellFormed = true;
        Chunk.Fields = std::move(Xml);
        return;
    }
    Xml.WellFormed = false;
    const XML_Size Line = XML_GetCurrentLineNumber(Parser.get());
    const XML_Size Column = XML_GetCurrentColumnNumber(Parser.get());
    const XML_Index At = XML_GetCurrentByteIndex(Parser.get());
    const XML_LChar* Message = XML_ErrorString(XML_GetErrorCode(Parser.get()));
    Xml.Error =
        std::string(Message ? Message : "parse error") + " at line " + Num(Line) + ", column " + Num(Column + 1);
    State.Diagnose(TCode::XmlMalformed, Body.Start() + static_cast<std::uint64_t>(At < 0 ? 0 : At),
                   ChunkName(Chunk) + " is not well-formed XML: " + Xml.Error,
                   {{"line", Line}, {"column", Column + 1}});
    Chunk.Fields = std::move(Xml);
}

}  // namespace wavpeek::check
