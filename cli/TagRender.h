#pragma once

// The tag command's output: what a file holds, and what an edit changed.

#include "Tag.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace wavpeek::cli {

// What one FILE holds, as "tag FILE..." shows it.
struct TTagShown {
    std::string File;
    std::vector<tag::TFieldValue> Fields;
    std::optional<std::uint16_t> BextVersion;
    struct TXmlChunk {
        std::string Id;
        std::uint64_t Offset = 0, Size = 0;
        std::string Root;
    };
    std::vector<TXmlChunk> Xml;
    std::optional<std::string> Md5;  // as stated
    std::string Error;
    int Exit = 0;
};

// What one edit found and did.
struct TTagReport {
    std::string File;
    std::string Output;  // -o
    bool Dry = false;
    tag::TTagOutcome Outcome;
    std::string Error;
    int Exit = 0;
};

void WriteShownText(const TTagShown& Shown, std::ostream& Out);
nlohmann::ordered_json ShownJson(const TTagShown& Shown);
void WriteReportText(const TTagReport& R, std::ostream& Out);
nlohmann::ordered_json ReportJson(const TTagReport& R);

}  // namespace wavpeek::cli
