#include "Attributes.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace wavpeek {

namespace {

constexpr char AclName[] = "system.posix_acl_access";

std::optional<std::vector<char>> ReadAttribute(int Fd, const char* Name)
{
    for (int Try = 0; Try < 4; ++Try) {
        const ssize_t Size = fgetxattr(Fd, Name, nullptr, 0);
        if (Size < 0)
            return std::nullopt;
        std::vector<char> Value(static_cast<std::size_t>(Size));
        const ssize_t Got = fgetxattr(Fd, Name, Value.data(), Value.size());
        if (Got >= 0) {
            Value.resize(static_cast<std::size_t>(Got));
            return Value;
        }
        // ERANGE: it grew in between; ask again.
    }
    return std::nullopt;
}

std::vector<char> AttributeNames(int Fd)
{
    for (int Try = 0; Try < 4; ++Try) {
        const ssize_t Size = flistxattr(Fd, nullptr, 0);
        if (Size <= 0)
            return {};
        std::vector<char> Names(static_cast<std::size_t>(Size));
        const ssize_t Got = flistxattr(Fd, Names.data(), Names.size());
        if (Got >= 0) {
            Names.resize(static_cast<std::size_t>(Got));
            return Names;
        }
    }
    return {};
}

// The permission bits an access control list stands for without its named entries: the
// owning group gets what its own entry and the mask both allow. Mode when the list
// cannot be decoded. The list: a 4-byte version, then 8-byte entries of tag (16 bits),
// permissions (16 bits) and id (32 bits).
mode_t NarrowedMode(const std::vector<char>& Acl, mode_t Mode)
{
    constexpr unsigned GroupObj = 0x04, Mask = 0x10;
    if (Acl.size() < 4 || (Acl.size() - 4) % 8 != 0)
        return Mode;
    const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Acl.data());
    mode_t Group = 7, MaskBits = 7;
    for (std::size_t At = 4; At < Acl.size(); At += 8) {
        const unsigned Tag = Bytes[At] | Bytes[At + 1] << 8;
        const mode_t Perm = Bytes[At + 2] & 7;
        if (Tag == GroupObj)
            Group = Perm;
        else if (Tag == Mask)
            MaskBits = Perm;
    }
    return (Mode & ~static_cast<mode_t>(070)) | ((Group & MaskBits) << 3);
}

}  // namespace

void CopyAttributes(int Old, const struct stat& OldInfo, int New)
{
    // The owner and group first, then the bits: a change of either clears set-ID bits.
    // Only root (or CAP_CHOWN) may give the file to its owner; anyone else keeps at
    // least the group where they belong to it.
    if (fchown(New, OldInfo.st_uid, OldInfo.st_gid) != 0)
        (void)!fchown(New, static_cast<uid_t>(-1), OldInfo.st_gid);
    mode_t Mode = OldInfo.st_mode & 0777;
    // Under an access control list the group bits are its mask, which can be more than
    // the owning group has: without the list the group must not get them.
    const std::optional<std::vector<char>> Acl = ReadAttribute(Old, AclName);
    if (Acl)
        Mode = NarrowedMode(*Acl, Mode);
    (void)!fchmod(New, Mode);

    const std::vector<char> Names = AttributeNames(Old);
    for (std::size_t At = 0; At < Names.size();) {
        const char* Name = Names.data() + At;
        At += std::strlen(Name) + 1;
        // Setting the list also sets the group bits to its mask, as the old file has them.
        if (const auto Value = std::strcmp(Name, AclName) == 0 ? Acl : ReadAttribute(Old, Name))
            (void)!fsetxattr(New, Name, Value->data(), Value->size(), 0);
    }
}

}  // namespace wavpeek
