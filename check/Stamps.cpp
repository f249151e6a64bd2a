/*
 * Grades date and time text and checks the layout of a 32-character identifier. DateForm and
 * TimeForm return Partial for a year, year-month, hour or hour:minute, and Bad for anything that
 * is no real calendar day or clock time. Otherwise they return Full or OddSeparator, by whether
 * both separators are among the recommended ones. The helpers check bounds before reading, except
 * Number, which each caller reaches only after Digits has passed.
 */
#include "Stamps.h"

#include <algorithm>

namespace wavpeek::check {

namespace {

bool Digits(std::string_view Text, std::size_t At, std::size_t Count)
{
    return At + Count <= Text.size() &&
           std::all_of(Text.begin() + At, Text.begin() + At + Count, [](char C) { return C >= '0' && C <= '9'; });
}

// Reads Count characters as a decimal number and assumes they are all digits; "07" gives 7.
unsigned Number(std::string_view Text, std::size_t At, std::size_t Count)
{
    unsigned Value = 0;
    for (const char C : Text.substr(At, Count))
        Value = Value * 10 + static_cast<unsigned>(C - '0');
    return Value;
}

bool Recommended(char C)
{
    return C == '-' || C == '_' || C == ':' || C == ' ' || C == '.';
}

bool RealDay(unsigned Year, unsigned Month, unsigned Day)
{
    constexpr unsigned Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A year divisible by 100 but not by 400, such as 1900, is no leap year, so day 29 of month 2
    // is Bad.
    const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    return Month >= 1 && Month <= 12 && Day >= 1 && Day <= Days[Month - 1] + (Month == 2 && Leap ? 1 : 0);
}

bool RealMonth(std::string_view Text, std::size_t At)
{
    return Digits(Text, At, 2) && Number(Text, At, 2) >= 1 && Number(Text, At, 2) <= 12;
}

bool Alphanumeric(char C)
{
    return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

}  // namespace

TStampForm DateForm(std::string_view T)
{
    if (T.size() == 4 && Digits(T, 0, 4))
        return TStampForm::Partial;
    if (T.size() == 7 && Digits(T, 0, 4) && T[4] == '-' && RealMonth(T, 5))
        return TStampForm::Partial;
    // Any character may stand at 4 and 7 here, and only the grading below tells a recommended
    // separator from an odd one; the year-month form needs '-'.
    if (T.size() != 10 || !Digits(T, 0, 4) || !Digits(T, 5, 2) || !Digits(T, 8, 2) ||
        !RealDay(Number(T, 0, 4), Number(T, 5, 2), Number(T, 8, 2)))
        return TStampForm::Bad;
    return Recommended(T[4]) && Recommended(T[7]) ? TStampForm::Full : TStampForm::OddSeparator;
}

TStampForm TimeForm(std::string_view T)
{
    const auto Hours = [&T] { return Digits(T, 0, 2) && Number(T, 0, 2) <= 23; };
    const auto Sixty = [&T](std::size_t At) { return Digits(T, At, 2) && Number(T, At, 2) <= 59; };
    if (T.size() == 2 && Hours())
        return TStampForm::Partial;
    if (T.size() == 5 && Hours() && T[2] == ':' && Sixty(3))
        return TStampForm::Partial;
    // Seconds run only to 59, so a value of 60 is Bad.
    if (T.size() != 8 || !Hours() || !Sixty(3) || !Sixty(6))
        return TStampForm::Bad;
    return Recommended(T[2]) && Recommended(T[5]) ? TStampForm::Full : TStampForm::OddSeparator;
}

bool IsIsoDate(std::string_view T)
{
    const std::size_t End = std::min(T.find('T'), T.size());
    const std::string_view Date = T.substr(0, End);
    // Text after 'T' is not examined, but the date before it must be the full ten characters.
    if (End < T.size() && Date.size() != 10)
        return false;
    return Digits(Date, 0, 4) &&
           (Date.size() == 4 || (Date.size() == 7 && Date[4] == '-' && RealMonth(Date, 5)) ||
            (Date.size() == 10 && Date[4] == '-' && Date[7] == '-' && Digits(Date, 5, 2) && Digits(Date, 8, 2) &&
             RealDay(Number(Date, 0, 4), Number(Date, 5, 2), Number(Date, 8, 2))));
}

bool ClaimsUsid(std::string_view T)
{
    const auto Upper = [](char C) { return C >= 'A' && C <= 'Z'; };
    const auto Code = [&Upper](char C) { return Upper(C) || (C >= '0' && C <= '9'); };
    return T.size() == 32 && Upper(T[0]) && Upper(T[1]) && Code(T[2]) && Code(T[3]) && Code(T[4]);
}

std::size_t UsidFault(std::string_view T)
{
    // Expects T to hold at least 17 characters, which ClaimsUsid's 32 ensure. Returns the offset
    // of the first field that fails, or npos when every field passes.
    for (std::size_t At = 5; At < 17; ++At)
        if (!Alphanumeric(T[At]))
            return 5;
    if (!Digits(T, 17, 6) || Number(T, 17, 2) > 23 || Number(T, 19, 2) > 59 || Number(T, 21, 2) > 59)
        return 17;
    if (!Digits(T, 23, 9))
        return 23;
    return std::string_view::npos;
}

}  // namespace wavpeek::check
