#pragma once

// The dates, times and references the broadcast texts define, read one way for the
// rules check applies and for the values tag stores.

#include <string_view>

namespace wavpeek::check {

// How a date or a time stands to the texts. EBU Tech 3285 wants every digit and lets
// the two separators be any character, recommending - _ : space or .; the federal
// guidelines allow the leading part alone when the rest is unknown.
enum class TStampForm {
    Bad,           // no date or time the texts allow, or not a real one
    Full,          // every part, with recommended separators
    OddSeparator,  // every part, a separator the EBU does not recommend
    Partial,       // "yyyy", "yyyy-mm"; "hh", "hh:mm"
};

// yyyy?mm?dd, a day the month has.
TStampForm DateForm(std::string_view Text);
// hh?mm?ss on a 24-hour clock.
TStampForm TimeForm(std::string_view Text);

// An ISO 8601 calendar date, perhaps reduced ("yyyy", "yyyy-mm") and perhaps followed
// by a time ("T..."), as the RIFF INFO ICRD wants it.
bool IsIsoDate(std::string_view Text);

// Whether Text claims the EBU R 99 unique source identifier form: 32 characters that
// begin with a two-letter country and a three-character organisation code.
bool ClaimsUsid(std::string_view Text);
// Where the first part of a claimed identifier breaks the form (the serial of 12
// letters or digits, the time hhmmss in range, the random number of 9 digits), or
// npos when it holds it.
std::size_t UsidFault(std::string_view Text);

}  // namespace wavpeek::check
