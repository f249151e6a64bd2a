#pragma once

namespace wavpeek {

// Processors this process may run on; at least 1.
unsigned ProcessorCount();

}  // namespace wavpeek
