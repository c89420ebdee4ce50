// The replacement through a temporary file in the target's folder: created exclusively under a
// random name (so it never meets another file), written in full, fsync'd and closed with its
// result checked (a full disk may first say so at close), then renamed over the target.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/net/retry.h"
#include "platform/net/unique_fd.h"

namespace platform {
namespace {

// A name in the folder that no file has yet: ".NAME.XXXXXX", the name cut so that it stays within
// the file system's limit.
std::string temporary_beside(const std::string& folder, const std::string& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& byte : random) byte = static_cast<unsigned char>(std::rand());
    std::string suffix;
    for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    return folder + "/." + name.substr(0, 200) + "." + suffix;
}

std::optional<Fault> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = RetryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (wrote < 0) return Fault{"write", errno};
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return std::nullopt;
}

}  // namespace

std::optional<Fault> ReplaceFileContents(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return Fault{"open", EISDIR};

    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = temporary_beside(folder, name);
        file = UniqueFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!file && errno != EEXIST) return Fault{"open", errno};
    }
    if (!file) return Fault{"open", EEXIST};

    auto fail = [&](Fault error) {
        file.reset();
        ::unlink(temporary.c_str());
        return error;
    };
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(file.get(), existing.st_mode & 07777) != 0)
        return fail({"fchmod", errno});
    if (auto error = write_all(file.get(), bytes)) return fail(*error);
    if (::fsync(file.get()) != 0) return fail({"fsync", errno});
    if (::close(file.release()) != 0) return fail({"close", errno});
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail({"rename", errno});
    // The rename itself on the disk; the file is in place whatever this says.
    if (UniqueFd directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) ::fsync(directory.get());
    return std::nullopt;
}

}  // namespace platform
