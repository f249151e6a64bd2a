// A policy written from a reference file, in the form the archive tools write: one "="
// rule for each field a policy would keep, then our track's rules on the structure.
#include "Fields.h"

#include <set>

namespace wavpeek::policy {

namespace {

using namespace wavpeek::check;
using detail::TFieldInfo;
using detail::TTrack;

std::string Escaped(std::string_view Text)
{
    std::string Out;
    for (const char C : Text)
        switch (C) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        default: Out += C;
        }
    return Out;
}

// XML 1.0 has no place for most control characters, escaped or not.
bool Writable(std::string_view Text)
{
    for (const char C : Text)
        if (static_cast<unsigned char>(C) < 0x20 && C != '\t')
            return false;
    return true;
}

void Rule(std::string& Out, std::string_view Track, std::string_view Field, std::string_view Operator,
          std::string_view Value = {})
{
    std::string Name = std::string(Track) + "/" + std::string(Field);
    Name += Operator == "=" ? " is " + std::string(Value) : " " + std::string(Operator);
    Out += "  <rule name=\"" + Escaped(Name) + "\" value=\"" + Escaped(Field) + "\" tracktype=\"" + std::string(Track) +
           "\" occurrence=\"*\" operator=\"" + Escaped(Operator) + "\"";
    Out += Value.empty() && Operator != "=" ? "/>\n" : ">" + Escaped(Value) + "</rule>\n";
}

std::string IdText(const TFourCC& Id)
{
    std::string Text(reinterpret_cast<const char*>(Id.data()), 4);
    Text.erase(Text.find_last_not_of(' ') + 1);
    return Text;
}

bool Printable(std::string_view Id)
{
    for (const char C : Id)
        if (C < 0x21 || C > 0x7e || C == '/')
            return false;
    return !Id.empty();
}

// The reader's fields, as it names them in a policy ("extra[1]/bext_Present").
void ReaderRules(std::string& Out, const TSubject& Subject)
{
    for (const TFieldInfo& Field : detail::FieldTable()) {
        if (Field.Track == TTrack::Own || !Field.Created)
            continue;
        TFieldRef Ref;
        Ref.Arg = Field.Arg;
        const detail::TLookup Found = Field.Get(Subject, Ref);
        if (Found.State != detail::TState::Value || !Writable(Found.Value.Text))
            continue;
        std::string Name(Field.Name);
        if (Name.starts_with("extra/"))
            Name.insert(5, "[1]");
        Rule(Out, Field.Track == TTrack::General ? "General" : "Audio", Name, "=", Found.Value.Text);
    }
    // INFO entries the reader has no name for, under "extra" as it shows them.
    std::set<std::string> Seen;
    for (const TChunk& List : Subject.Result.Chunks)
        if (List.IsList && List.ListType == FourCC("INFO"))
            for (const TChunk& Entry : List.Children) {
                const std::string Id = IdText(Entry.Id);
                if (Id.size() != 4 || !Printable(Id) || detail::NamedInfoId(Id) || !Seen.insert(Id).second)
                    continue;
                TFieldRef Ref;
                Ref.Arg = Id;
                const detail::TLookup Found = detail::InfoExtra(Subject, Ref);
                if (Found.State == detail::TState::Value && Writable(Found.Value.Text))
                    Rule(Out, "General", "extra[1]/" + Id, "=", Found.Value.Text);
            }
}

// Ours: no error, each chunk there (a LIST by its type), "bext" before "data", the
// "MD5 " chunk verified.
void StructureRules(std::string& Out, const TSubject& Subject)
{
    Rule(Out, "wavpeek", "Errors", "=", "0");
    std::set<std::string> Seen;
    bool Bext = false, BextFirst = false;
    for (const TChunk& Chunk : Subject.Result.Chunks) {
        const std::string Id = IdText(Chunk.IsList ? Chunk.ListType : Chunk.Id);
        const std::string Field = (Chunk.IsList ? "List/" : "Chunk/") + Id;
        if (Printable(Id) && Seen.insert(Field).second)
            Rule(Out, "wavpeek", Field, "exists");
        if (Id == "bext" && !Chunk.IsList)
            Bext = true;
        if (Id == "data" && !Chunk.IsList)
            BextFirst = Bext;
    }
    if (BextFirst)
        Rule(Out, "wavpeek", "Before/bext/data", "=", "Yes");
    if (Seen.contains("Chunk/MD5"))
        Rule(Out, "wavpeek", "MD5", "=", "Verified");
}

}  // namespace

std::string CreatePolicy(const TSubject& Subject, std::string_view Name)
{
    std::string Out = "<?xml version=\"1.0\"?>\n<policy type=\"and\" name=\"" + Escaped(Name) + "\">\n";
    ReaderRules(Out, Subject);
    StructureRules(Out, Subject);
    Out += "</policy>\n";
    return Out;
}

}  // namespace wavpeek::policy
