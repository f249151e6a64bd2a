#pragma once

// The rules for broadcast metadata that a check applies only when asked: the EBU's for
// the "bext" fields, and the federal digitisation guidelines' on top of them.

#include "CheckState.h"

namespace wavpeek::check {

// Diagnoses the first "bext", the first "LIST" "INFO" and the digest by Rules, each at
// the offset of the field concerned; nothing for TRules::None.
void CheckMetadataRules(TCheckState& State, TRules Rules);

}  // namespace wavpeek::check
