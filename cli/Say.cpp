/*
 * Formats messages in the program's voice, "wavpeek-cli: TEXT", and the warning form adds
 * "warning: " after the prefix. Names are escaped through EscapeName. Error and Warning write the
 * pieces straight to the stream instead of building a string first.
 */
#include "Say.h"

#include "Names.h"

namespace wavpeek::cli {

using namespace wavpeek::report;

namespace {

constexpr std::string_view Separator = ": ";
constexpr std::string_view WarningMark = "warning: ";

}  // namespace

std::string Escaped(std::string_view Name)
{
    return EscapeName(Name);
}

std::string Quoted(std::string_view Name)
{
    std::string Text(1, '\'');
    Text += EscapeName(Name);
    Text += '\'';
    return Text;
}

std::string Said(std::string_view Text)
{
    std::string Line;
    // The extra byte leaves room for the newline that SayLine appends.
    Line.reserve(ProgramName.size() + Separator.size() + Text.size() + 1);
    Line.append(ProgramName).append(Separator).append(Text);
    return Line;
}

std::string SayLine(std::string_view Text)
{
    std::string Line = Said(Text);
    Line += '\n';
    return Line;
}

void Error(std::ostream& Err, std::string_view Text)
{
    Err << ProgramName << Separator << Text << '\n';
}

void Warning(std::ostream& Err, std::string_view Text)
{
    Err << ProgramName << Separator << WarningMark << Text << '\n';
}

}  // namespace wavpeek::cli
