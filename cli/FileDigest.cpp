/*
 * Computes a whole file's MD5 with nettle by reading it in 1 MiB blocks until end of file. Any
 * failure to open or read yields no digest, never the digest of part of the file.
 */
#include "FileDigest.h"

#include "Descriptor.h"

#include <nettle/md5.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace wavpeek::cli {

std::optional<std::array<std::uint8_t, 16>> FileMd5(const std::string& File)
{
    // Non-blocking: a FIFO put in place of the file since it was checked is not waited on.
    const TFd Fd(open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!Fd)
        return std::nullopt;
    // Only a read-ahead hint; its result is ignored because the digest does not depend on it.
    posix_fadvise(Fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    md5_ctx Context;
    md5_init(&Context);
    std::vector<std::uint8_t> Buffer(1 << 20);
    for (;;) {
        const ssize_t Got = read(Fd.Get(), Buffer.data(), Buffer.size());
        if (Got == 0)
            break;
        if (Got < 0) {
            // A read cut short by a signal is retried rather than treated as a failure.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        md5_update(&Context, static_cast<std::size_t>(Got), Buffer.data());
    }
    std::array<std::uint8_t, 16> Digest{};
    md5_digest(&Context, Digest.size(), Digest.data());
    return Digest;
}

}  // namespace wavpeek::cli
