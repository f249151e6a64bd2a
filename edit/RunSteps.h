#pragma once

// The steps of a change in place that concern its undo: what the undo records of the
// file, and settling what an earlier run cut off left.

#include "Layout.h"
#include "Undo.h"
#include "WavCheck.h"

#include <string>
#include <vector>

namespace wavpeek::edit {

// Writes (the patches of Layout over Source, as Patches gives them) split at Source's
// end, what is appended first: a run cut off while it appends leaves the header as it
// was, and the file then only longer.
std::vector<TPatch> InWriteOrder(const std::vector<TPatch>& Writes, std::uint64_t Length);

// The undo of Writes over Source: the patches within its length, what is appended, and
// the prints of the largest stretch Layout leaves alone.
TUndoRecord UndoRecordFor(const TLayout& Layout, const check::TByteSource& Source, const std::vector<TPatch>& Writes);

// A run cut off between writing its undo file and the last of its writes leaves FILE
// between the old and the new. FILE, open on Fd and held for this process alone, is put
// back as the undo file beside it says and the undo file removed, so that this run
// starts from the file as it was. An undo file of a change that finished, or of another
// file, stays.
void SettleEarlierUndo(const std::string& FileName, int Fd);

}  // namespace wavpeek::edit
