#include "Csv.h"

namespace wavpeek::report {

std::string CsvRecord(const std::vector<std::string>& Fields)
{
    // A spreadsheet runs a cell that begins with = + - @ tab or CR as a formula, so such
    // a cell (and one that begins with quotes before them, to keep the guard reversible)
    // gets a leading quote, as OWASP's guidance on CSV injection has it. A plain
    // decimal number is no formula and stays a number.
    const auto Guarded = [](const std::string& Cell) {
        const std::size_t First = Cell.find_first_not_of('\'');
        if (First == std::string::npos || std::string_view("=+-@\t\r").find(Cell[First]) == std::string_view::npos)
            return Cell;
        const auto Digit = [](char C) { return C >= '0' && C <= '9'; };
        std::size_t At = Cell.front() == '-' ? 1 : 0;
        const std::size_t Whole = At;
        while (At < Cell.size() && Digit(Cell[At]))
            ++At;
        bool Number = At > Whole;
        if (Number && At < Cell.size() && Cell[At] == '.') {
            const std::size_t Fraction = ++At;
            while (At < Cell.size() && Digit(Cell[At]))
                ++At;
            Number = At > Fraction;
        }
        return Number && At == Cell.size() ? Cell : "'" + Cell;
    };
    std::string Line;
    for (std::size_t I = 0; I < Fields.size(); ++I) {
        if (I != 0)
            Line += ',';
        const std::string Field = Guarded(Fields[I]);
        if (Field.find_first_of(",\"\r\n") == std::string::npos) {
            Line += Field;
            continue;
        }
        Line += '"';
        for (const char C : Field) {
            if (C == '"')
                Line += '"';
            Line += C;
        }
        Line += '"';
    }
    return Line + "\r\n";
}

namespace {

// The cell CsvRecord guarded, as it was: one leading quote less before quotes and one
// of the characters a spreadsheet takes for a formula.
std::string Unguarded(std::string Cell)
{
    const std::size_t First = Cell.find_first_not_of('\'');
    if (First != 0 && First != std::string::npos &&
        std::string_view("=+-@\t\r").find(Cell[First]) != std::string_view::npos)
        Cell.erase(0, 1);
    return Cell;
}

}  // namespace

std::vector<std::vector<std::string>> ParseCsv(std::string_view Text, std::string& Error)
{
    std::vector<std::vector<std::string>> Records;
    std::vector<std::string> Record;
    std::string Field;
    std::size_t Line = 1;
    for (std::size_t I = 0; I < Text.size();) {
        if (Text[I] == '"' && Field.empty()) {
            // A quoted field runs to the quote not doubled.
            for (++I;; ++I) {
                if (I >= Text.size()) {
                    Error = "a quoted field that begins on line " + std::to_string(Line) + " is not closed";
                    return {};
                }
                if (Text[I] == '"' && I + 1 < Text.size() && Text[I + 1] == '"') {
                    Field += '"';
                    ++I;
                } else if (Text[I] == '"') {
                    ++I;
                    break;
                } else {
                    Line += Text[I] == '\n' ? 1 : 0;
                    Field += Text[I];
                }
            }
            if (I < Text.size() && Text[I] != ',' && Text[I] != '\r' && Text[I] != '\n') {
                Error = "line " + std::to_string(Line) + ": text follows a quoted field";
                return {};
            }
            continue;
        }
        const char C = Text[I];
        if (C == ',') {
            Record.push_back(Unguarded(std::move(Field)));
            Field.clear();
            ++I;
        } else if (C == '\r' || C == '\n') {
            Record.push_back(Unguarded(std::move(Field)));
            Field.clear();
            Records.push_back(std::move(Record));
            Record.clear();
            I += C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n' ? 2 : 1;
            ++Line;
        } else if (C == '"') {
            Error = "line " + std::to_string(Line) + ": a quote inside a field that is not quoted";
            return {};
        } else {
            Field += C;
            ++I;
        }
    }
    if (!Field.empty() || !Record.empty()) {
        Record.push_back(Unguarded(std::move(Field)));
        Records.push_back(std::move(Record));
    }
    return Records;
}

}  // namespace wavpeek::report
