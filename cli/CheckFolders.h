#pragma once

// The counts of a collection folder by folder: for the summary, and as a table a
// spreadsheet opens as it is.

#include "Summary.h"

#include <map>
#include <string>

namespace wavpeek::cli {

class TFolderTally {
public:
    // Counts Outcome (which carries its name) in the folder holding its file; a folder
    // that could not be read is counted in a row of its own.
    void Add(const collection::TOutcome& Outcome);

    // RFC 4180: a header, then a row a folder in byte order of their names, with the
    // files by status, their bytes and their hours of audio.
    std::string Csv() const;
    // A line a folder, in the same order, each beginning with Prefix.
    std::string Text(const std::string& Prefix) const;

private:
    std::map<std::string, collection::TTally> Folders;
};

}  // namespace wavpeek::cli
