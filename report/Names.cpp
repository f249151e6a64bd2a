/*
 * Makes text fit to show on a terminal or to store in a JSON report without losing the bytes it
 * came from. EscapeForTerminal escapes byte by byte; EscapeName walks whole UTF-8 sequences and
 * hex-escapes only control characters and bytes outside valid sequences. PutExactText stores
 * readable text and, when the text is not valid UTF-8, also its exact bytes as hex. PutFileName
 * and FileErrorJson build on it, so a report or error object for a file always names that file.
 */
#include "Names.h"

#include "AuditKeys.h"
#include "Hex.h"
#include "Utf8.h"

#include <cstdint>

namespace wavpeek::report {

namespace {

void AppendHexEscape(std::string& Out, unsigned char Byte)
{
    Out += "\\x";
    Out += HexByte(Byte);
}

}  // namespace

std::string EscapeForTerminal(std::string_view Text)
{
    std::string Safe;
    Safe.reserve(Text.size());
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        // The backslash is doubled first, so an escaped "\x41" can never be mistaken for one
        // written by AppendHexEscape.
        if (Byte == '\\')
            Safe += "\\\\";
        else if (Byte >= 0x20 && Byte <= 0x7E)
            Safe += C;
        else
            AppendHexEscape(Safe, Byte);
    }
    return Safe;
}

std::string EscapeName(std::string_view Name)
{
    std::string Safe;
    Safe.reserve(Name.size());
    for (std::size_t At = 0; At < Name.size();) {
        const std::size_t Length = Utf8SequenceLength(Name, At);
        const auto Lead = static_cast<unsigned char>(Name[At]);
        // U+0080..U+009F, the C1 controls, some terminals obey as readily as C0 ones.
        const bool C1 = Length == 2 && Lead == 0xC2 && static_cast<unsigned char>(Name[At + 1]) < 0xA0;
        // Order matters: a one-byte backslash, then printable ASCII, then a whole multi-byte
        // sequence; everything else, such as a tab, DEL or the C1 pair C2 85, falls through to
        // hex, giving "\xc2\x85" for the latter.
        if (Length == 1 && Lead == '\\') {
            Safe += "\\\\";
        } else if (Length == 1 && Lead >= 0x20 && Lead != 0x7F) {
            Safe += Name[At];
        } else if (Length > 1 && !C1) {
            Safe.append(Name, At, Length);
        } else {
            // Invalid bytes go one at a time: the next may start a valid sequence.
            const std::size_t Count = C1 ? 2 : 1;
            for (std::size_t I = 0; I < Count; ++I)
                AppendHexEscape(Safe, static_cast<unsigned char>(Name[At + I]));
            At += Count;
            continue;
        }
        At += Length;
    }
    return Safe;
}

std::string Latin1ToUtf8(std::string_view Text)
{
    std::string Utf8;
    Utf8.reserve(Text.size());
    for (const char C : Text)
        AppendUtf8(Utf8, static_cast<unsigned char>(C));
    return Utf8;
}

void PutExactText(nlohmann::ordered_json& Object, std::string_view Key, std::string_view Text)
{
    const std::string Name(Key);
    // nlohmann's dump throws on invalid UTF-8 by default, so the key only ever gets valid text;
    // for "a\xFF" it holds the replaced text and "file_bytes" holds "61ff".
    if (IsValidUtf8(Text)) {
        Object[Name] = Text;
    } else {
        Object[Name] = ReplaceInvalidUtf8(Text);
        Object[Name + "_bytes"] = HexBytes(Text);
    }
}

void PutFileName(nlohmann::ordered_json& Object, std::string_view Name)
{
    // The audit reads "file_bytes" back.
    static_assert(audit::FileBytes.ends_with("_bytes") && audit::FileBytes.starts_with(audit::File));
    PutExactText(Object, audit::File, Name);
}

void PutFileError(nlohmann::ordered_json& Object, std::string_view Message, int Exit)
{
    // Only replaced here, with no "_bytes" twin: the message is for reading, not for finding a
    // file again.
    Object["error"] = ReplaceInvalidUtf8(Message);
    Object["exit"] = Exit;
}

nlohmann::ordered_json FileErrorJson(std::string_view File, std::string_view Message, int Exit)
{
    nlohmann::ordered_json Object;
    // ordered_json keeps insertion order, so "file" comes before "error" and "exit".
    PutFileName(Object, File);
    PutFileError(Object, Message, Exit);
    return Object;
}

}  // namespace wavpeek::report
