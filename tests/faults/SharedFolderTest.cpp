// Replacing a file where other users can reach: links planted in shared folders, folders
// that refuse a rename, and what the new file keeps of the old one (ACL, attributes).
#include "Errors.h"
#include "FaultSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace wavpeek::test {
namespace {

constexpr uid_t Nobody = 65534;

// What writing Path gives: "written", or the error's message.
std::string WriteOutcome(const std::string& Path)
{
    try {
        std::string Reason;
        const std::uint16_t Result = WriteWavFile(Path, SmallWave(1000), Reason);
        return Result == 0 ? std::string("written") : Mismatch("result", Result, 0) + " " + Reason;
    } catch (const TError& Error) {
        return Error.what();
    }
}

// Root writes through a link in a folder; only a link the kernel's protected_symlinks
// rule would follow is followed, whether or not the rule is on here.
TEST(SharedFolder, AnotherUsersLinkIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant links as another user";
    struct {
        const char* Name;
        mode_t FolderMode;
        uid_t FolderOwner;
        uid_t LinkOwner;
        bool Chained;  // root's own link in the folder points to the planted one
        bool Followed;
    } Cases[] = {
        {"another user's link in a sticky shared folder", 01777, 0, Nobody, false, false},
        {"reached through root's own link", 01777, 0, Nobody, true, false},
        {"root's own link", 01777, 0, 0, false, true},
        {"the folder owner's link", 01777, Nobody, Nobody, false, true},
        {"a folder that is not sticky", 0777, 0, Nobody, false, true},
        {"a sticky folder others may not write", 01775, 0, Nobody, false, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir;
        const std::string Shared = Dir.File("shared");
        ASSERT_EQ(mkdir(Shared.c_str(), 0700), 0);
        ASSERT_EQ(chown(Shared.c_str(), Case.FolderOwner, 0), 0);
        ASSERT_EQ(chmod(Shared.c_str(), Case.FolderMode), 0);
        const std::string Victim = Dir.File("victim");
        const TBytes Old(3000, 0x42);
        WriteFileBytes(Victim, Old);
        const std::string Planted = Shared + "/planted.wav";
        ASSERT_EQ(symlink(Victim.c_str(), Planted.c_str()), 0);
        ASSERT_EQ(lchown(Planted.c_str(), Case.LinkOwner, Case.LinkOwner), 0);
        std::string Path = Planted;
        if (Case.Chained) {
            Path = Shared + "/Sample.wav";
            ASSERT_EQ(symlink("planted.wav", Path.c_str()), 0);
        }

        const std::string Outcome = WriteOutcome(Path);
        struct stat Link {};
        ASSERT_EQ(lstat(Planted.c_str(), &Link), 0);
        EXPECT_TRUE(S_ISLNK(Link.st_mode));
        if (Case.Followed) {
            EXPECT_EQ(Outcome, "written");
            EXPECT_EQ(ReadFileBytes(Victim).size(), 48u + 1000u);
        } else {
            EXPECT_EQ(Outcome, "Cannot create file \"" + Path +
                                   "\". Permission denied (a symbolic link another user put in a shared folder is "
                                   "not followed)");
            EXPECT_EQ(ReadFileBytes(Victim), Old);
        }
        EXPECT_EQ(Entries(Dir.Path()), (std::set<std::string>{"shared", "victim"}));
    }
}

// A sticky folder lets a user write another's file that is open to all, but not rename
// over it: the new file cannot be put in place, and the old one stays.
TEST(SharedFolder, ARefusedRenameSaysSo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    TTempDir Dir;
    ASSERT_EQ(chmod(Dir.Path().c_str(), 01777), 0);
    const std::string Path = Dir.File("Sample.wav");
    const TBytes Old(3000, 0x42);
    WriteFileBytes(Path, Old);
    const uid_t Owner = FreeUserId(61000);
    ASSERT_EQ(chown(Path.c_str(), Owner, Owner), 0);
    ASSERT_EQ(chmod(Path.c_str(), 0666), 0);
    for (const bool Unnamed : {true, false}) {
        SCOPED_TRACE(Unnamed ? "unnamed temporary file" : "named temporary file");
        EXPECT_EQ(InChild([&] {
                      fault::RefuseUnnamedFiles = !Unnamed;
                      if (std::string Failed = BecomeUser(Nobody, Nobody); !Failed.empty())
                          return Failed;
                      return WriteOutcome(Path);
                  }),
                  "Cannot create file \"" + Path +
                      "\". The new file could not be put in place: Operation not permitted");
        EXPECT_EQ(ReadFileBytes(Path), Old);
        EXPECT_EQ(Entries(Dir.Path()), std::set<std::string>{"Sample.wav"});
    }
    chmod(Dir.Path().c_str(), 0700);
}

// An access control list of user::rw-, user:nobody:rw-, group::r--, mask::rw-, other::r--
// as the kernel stores it: version 2, then tag, permissions and id per entry.
TBytes NamedUserAcl()
{
    return TRiff()
        .U32(2)
        .U16(0x01)
        .U16(6)
        .U32(0xFFFFFFFF)
        .U16(0x02)
        .U16(6)
        .U32(Nobody)
        .U16(0x04)
        .U16(4)
        .U32(0xFFFFFFFF)
        .U16(0x10)
        .U16(6)
        .U32(0xFFFFFFFF)
        .U16(0x20)
        .U16(4)
        .U32(0xFFFFFFFF);
}

TBytes Attribute(const std::string& Path, const char* Name)
{
    TBytes Value(256);
    const ssize_t Got = getxattr(Path.c_str(), Name, Value.data(), Value.size());
    Value.resize(Got < 0 ? 0 : static_cast<std::size_t>(Got));
    return Value;
}

TEST(Keeps, TheAccessControlListAndExtendedAttributes)
{
    TTempDir Dir;
    const std::string Path = Dir.File("Sample.wav");
    WriteFileBytes(Path, TBytes(3000, 0x42));
    const TBytes Acl = NamedUserAcl();
    const TBytes Note = {'k', 'e', 'p', 't'};
    if (setxattr(Path.c_str(), "system.posix_acl_access", Acl.data(), Acl.size(), 0) != 0 ||
        setxattr(Path.c_str(), "user.wavpeek.note", Note.data(), Note.size(), 0) != 0)
        GTEST_SKIP() << "the test folder's filesystem takes no ACL or user attributes: " << std::strerror(errno);
    for (const bool Unnamed : {true, false}) {
        SCOPED_TRACE(Unnamed ? "unnamed temporary file" : "named temporary file");
        fault::RefuseUnnamedFiles = !Unnamed;
        EXPECT_EQ(WriteOutcome(Path), "written");
        fault::RefuseUnnamedFiles = false;
        EXPECT_EQ(Attribute(Path, "system.posix_acl_access"), Acl);
        EXPECT_EQ(Attribute(Path, "user.wavpeek.note"), Note);
        struct stat Info {};
        ASSERT_EQ(stat(Path.c_str(), &Info), 0);
        EXPECT_EQ(Info.st_mode & 07777, 0664u);  // the group bits are the mask
        EXPECT_EQ(Info.st_size, 48 + 1000);
    }
}

}  // namespace
}  // namespace wavpeek::test
