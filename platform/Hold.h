#pragma once

#include "Descriptor.h"

#include <string>

namespace wavpeek {

// How far a file could be had for this process alone.
enum class THold {
    Exclusive,  // nobody else has it open; a lease, or else a flock, keeps others out
    Unseen,     // no other opener seen, but some processes could not be looked at
    InUse,      // another program has it open
};

// Takes the file open on Fd for this process. A write lease is granted only while
// nobody else has the file open, and keeps later openers waiting; it ends when Fd is
// closed. Where the kernel grants none (a file of another owner, or a filesystem
// without leases), an exclusive flock keeps other wavpeeks out and a look through
// /proc finds the processes that have the file open.
//
// The look through /proc sees what this user may see: the processes of other users
// (for anyone but root), processes hidden by the hidepid mount option or in other PID
// namespaces, programs on other machines (NFS) and holders that opened the file
// through another path of an overlay or FUSE mount are not seen; a file that is only
// mapped, its descriptor closed, is not seen either. Between the look and the caller's
// next step another program may still open the file. Where any process could not be
// looked at, the result is Unseen rather than Exclusive.
//
// Taking a lease calls IgnoreLeaseBreakSignal().
THold TakeHold(int Fd);

// A file opened to be changed in place, taken for this process as far as it could be.
struct THeldFile {
    TFd Fd;
    THold Hold;  // Exclusive or Unseen
};

// Opens FileName for reading and writing and takes it (TakeHold). Throws EFOpenError
// when it cannot be opened, is not a regular file, or another program has it open.
THeldFile OpenHeld(const std::string& FileName);

// Watches the write lease TakeHold took on Fd, if it took one. Another program that
// opens the file meanwhile waits for this one to let go (at most the kernel's lease
// break time); what this one does to the file by another name, such as renaming a copy
// over it, that program does not see.
class TLeaseWatch {
public:
    explicit TLeaseWatch(int Fd);
    // Whether another program has asked to open the file since. False without a lease.
    bool Broken() const;

private:
    int Fd;
    bool Leased;
};

// Sets SIGIO to be ignored, for the whole process: the kernel sends it to ask a lease
// holder to let go, and its default action would end the process. Once is enough;
// later calls do nothing.
void IgnoreLeaseBreakSignal();

}  // namespace wavpeek
