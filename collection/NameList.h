#pragma once

#include <functional>
#include <string>

namespace wavpeek::collection {

// Reads the list of names in the file Name ("-": standard input), each ended by
// Separator (the last one may lack it), and hands each name that is not empty to
// Named, in order, as soon as it is complete. A list that cannot be opened or read,
// and a name too long to be opened, go to Failed with why. A list that is not a
// regular file (a pipe, a FIFO) is polled, so that Stopped is asked at least ten times
// a second while the list waits for a writer; once it is true, nothing more is handed
// on.
void ReadNameList(const std::string& Name, char Separator, const std::function<void(const std::string&)>& Named,
                  const std::function<void(std::string Path, std::string Error)>& Failed,
                  const std::function<bool()>& Stopped);

}  // namespace wavpeek::collection
