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

// What File holds; a file that cannot be opened or read gets its error and exit code.
TTagShown ShowFile(const std::string& File);
// Request made on File: in place (Output empty) or to Output; a dry run only plans.
// Errors end up in the report with their exit code.
TTagReport EditFile(const std::string& File, const std::string& Output, const tag::TTagRequest& Request, bool Dry,
                    bool Force, bool WriteUndo);
// The fields of Files as CSV to the file CsvName (with Core, as the archive tools' core
// table), and the rows of CsvName (either table) made on the files they name, in place.
int ExportCsv(const std::vector<std::string>& Files, const std::string& CsvName, bool Core, std::ostream& Err);
int ImportCsv(const std::string& CsvName, bool Dry, bool WriteUndo, bool Json, std::ostream& Out, std::ostream& Err);

// The iXML and axml of Files written into the folder Dir, an existing file replaced only
// when Force; a line or a JSON object per FILE.
int ExportXml(const std::vector<std::string>& Files, const std::string& Dir, bool Force, bool Json, std::ostream& Out,
              std::ostream& Err);

void WriteShownText(const TTagShown& Shown, std::ostream& Out);
nlohmann::ordered_json ShownJson(const TTagShown& Shown);
// The report on Out; the plan's warnings, naming the file, on Err.
void WriteReportText(const TTagReport& R, std::ostream& Out, std::ostream& Err);
nlohmann::ordered_json ReportJson(const TTagReport& R);

}  // namespace wavpeek::cli
