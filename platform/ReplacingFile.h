#pragma once

#include "Descriptor.h"
#include "Hold.h"
#include "Streams.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace wavpeek {

// New content for a file, put in the file's place only by Commit().
//
// The content goes to a fresh file in the target's directory (unnamed, O_TMPFILE, or
// where the filesystem has none a hidden name removed again on SIGINT, SIGTERM, SIGHUP
// and SIGQUIT), which Commit() flushes to the disk and renames over the target. So an
// interrupted or failed write leaves the old file exactly as it was, and a program
// that has the old file open keeps its bytes. A symbolic link named as the target is
// followed: the file it points to is replaced and the link stays, unless another user
// put it in a shared folder (FollowLinks in Links.h). The new file keeps the old one's
// permission bits, access control list, extended attributes and, where the writer
// belongs to it, its group, and its owner where the writer may give files away (root,
// CAP_CHOWN; CopyAttributes in Attributes.h), else the writer,
// and another hard link to the old file keeps the old bytes.
//
// Refused, as a creation failure, while another program is known to hold the target
// (TakeHold in Hold.h), and held for this process while it is being replaced.
//
// Where the directory takes no new file but the target may be written, the target is
// emptied and written in place instead, as long as it is held for this process alone
// (THold::Exclusive); what is written then stays, also after a failure.
class TReplacingFile final : public TDescriptorStream {
public:
    // Whether the target may be emptied and written in place where the directory takes
    // no new file. A caller that still reads the old content there must say Never.
    enum class TInPlace { Allowed, Never };

    // Whether a target that exists is replaced. Keep: one there at the start is refused,
    // and one that appears before Commit() stays as it is, the new content thrown away.
    enum class TExisting { Replace, Keep };

    // Read and write, empty. Throws EFCreateError ("Cannot create file "%s". %s") when
    // the file cannot be created or is in use by another program.
    explicit TReplacingFile(const std::string& FileName, TInPlace Fallback = TInPlace::Allowed,
                            TExisting Existing = TExisting::Replace);
    // Without a Commit() that succeeded the new content is thrown away and the target
    // stays as it was (in place: what was written stays).
    ~TReplacingFile() override;

    // Flushes the new content to the disk and puts it in the target's place; in place,
    // flushes and closes the file. Throws EWriteError with the system's error code when
    // a flush or close fails, and EFCreateError ("... The new file could not be put in
    // place: %s") when the rename is refused (a sticky folder and another's file); the
    // target is then as it was (in place: as far as written), or, under Keep, when a
    // target appeared meanwhile ("... File exists ..."). BeforeRename runs once the new
    // content is complete, just before it goes in place; what it throws ends the commit
    // with the target as it was.
    void Commit(const std::function<void()>& BeforeRename = {});

    bool InPlace() const { return !New; }
    // The descriptor the new content goes through, for transfers that take one.
    int Handle() const { return Descriptor(); }
    // The existing target, open for reading and writing and held; -1 when there was none.
    int Target() const { return Old.Get(); }

private:
    int Descriptor() const override { return New ? New.Get() : Old.Get(); }
    int CreateTemp(mode_t Mode);
    int NameTemp();
    void DropTempName();
    int PutInPlaceUnlessTaken();

    std::string FileName;  // as the caller named it, for messages
    TFd Dir;               // the target's directory (O_PATH)
    std::string Name;      // the target's name in Dir
    TFd Old;               // the existing target, held; written to only in place
    TFd New;               // the new content; empty in place
    std::string TempName;  // the new content's name in Dir while it has one
    TExisting Existing;
};

}  // namespace wavpeek
