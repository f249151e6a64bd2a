#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wavpeek::collection {

struct TFindOptions {
    bool AllFiles = false;       // in folders, every regular file, whatever its name
    bool Follow = false;         // in folders, symbolic links to folders too
    bool NullSeparated = false;  // names in the list end with NUL, not newline
    std::string FilesFrom;       // a list of names; "-" is standard input; empty: none
};

// One name found: a file to look at, or a folder or list that could not be read.
struct TFound {
    std::string Path;
    std::string Error;    // why Path could not be read; empty for a file to look at
    bool Folder = false;  // Error is about a folder met in the walk
};

// Whether a file met in a folder is taken without AllFiles: its name ends in .wav,
// .wave, .bwf or .rf64, in any case.
bool IsWaveName(std::string_view Name);

// Whether Path names a folder (symbolic links followed).
bool IsFolder(const std::string& Path);

// Finds the files and hands each to Take, in this order: each of Paths, then each name
// in the list. A name given in either is always taken, unless it is a folder; a folder
// is walked depth first, its entries in byte order of their names, a subfolder's files
// where the subfolder's name falls. Below each name, each folder is walked once,
// however many links lead to it.
// Memory holds the entries of the folders on the current path, never the files
// already handed on. Returns early once Take returns false or Stop is set (the list is
// polled, so that a reader waiting on a pipe notices within a tenth of a second).
// Returns whether any folder was walked.
bool FindFiles(const std::vector<std::string>& Paths, const TFindOptions& Options,
               const std::function<bool(TFound&&)>& Take, const std::atomic<bool>& Stop);

}  // namespace wavpeek::collection
