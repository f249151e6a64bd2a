#pragma once

#include <string>

namespace wavpeek {

// A hidden name next to a file called Name, unlikely to be taken: ".NAME.XXXXXXXX",
// eight letters or digits at random.
std::string TempNameFor(const std::string& Name);

// Removes, in the folder open on Dir, what a replacement of Name that was killed left
// behind: names that TempNameFor could give, of regular files of this user with one
// link that no process has open (a write lease can be had). Anything else stays.
void RemoveStaleTemps(int Dir, const std::string& Name);

}  // namespace wavpeek
