#pragma once

#include "TestSupport.h"
#include "WavRecords.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>

namespace wavpeek::test {

// Switches for the system calls this executable stands in for (FaultSupport.cpp), so
// that a disk can be full for some writes only, a write can stop half way, and a
// filesystem can lack unnamed files or report errors on close.
namespace fault {
// Write calls, pwrite included (counted from 1 once armed, on descriptors above 2), that
// fail with ENOSPC.
extern std::atomic<bool> WriteFaultsArmed;
extern std::atomic<int> WriteCalls;
extern std::set<int> FailingWrites;
// The armed write call that sends one byte to PauseNotice and then waits.
extern std::atomic<int> PauseAtWrite;
extern int PauseNotice;
// When not -1, a pause waits for one byte from PauseResume and goes on, instead of
// waiting for good.
extern int PauseResume;
// The copy_file_range call (counted from 1) that sends one byte to PauseNotice and then
// waits; 0 for none.
extern std::atomic<int> PauseAtCopy;
extern std::atomic<int> CopyCalls;
// openat with O_TMPFILE fails with EOPNOTSUPP, as on a filesystem without it.
extern std::atomic<bool> RefuseUnnamedFiles;
// The next close of a regular file open for writing closes it and reports EIO.
extern std::atomic<bool> FailNextFileClose;
}  // namespace fault

std::string Mismatch(const std::string& What, long long Got, long long Expected);

// An 8-bit mono record with Count bytes of a ramp as its data.
TWavInfo SmallWave(std::size_t Count);

// The RIFF size field of a file's bytes, or 0xFFFFFFFF when it has none.
std::uint32_t RiffSizeField(const TBytes& File);

// Becomes User with Group as its only group, and stays dumpable as an ordinary user's
// process is (its /proc entries readable by that user). Returns what failed, or empty.
std::string BecomeUser(uid_t User, gid_t Group);

// Runs Body in a child for which Dir takes no new file but Path, its own file, may be
// written, so that the writer falls back to writing in place: as root the child
// becomes nobody, who owns Path but not Dir.
std::string InPlaceChild(const TTempDir& Dir, const std::string& Path, const std::function<std::string()>& Body);

// Runs Body in a child with Signal at its default action, as in a terminal, and ends the
// child with Signal once Body pauses (one byte on fault::PauseNotice). Says what went
// otherwise: NeverPaused, or that the signal did not end the child; empty when all held.
std::string EndedAtPause(int Signal, const std::function<void()>& Body, const std::string& NeverPaused);

// A user and a group id that no account uses, from First on.
uid_t FreeUserId(uid_t First);
gid_t FreeGroupId(gid_t First);

}  // namespace wavpeek::test
