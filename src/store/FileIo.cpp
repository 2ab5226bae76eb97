/*
 * Reads and writes whole files for the store. A read opens the file without blocking and refuses
 * anything that is not a regular file or is over the size limit. Every atomic write goes through
 * the producer overload. It writes to a temporary file beside the real target (found through
 * links), flushes it, renames it over the target and then flushes the folder. `writeNewFile`
 * creates a file only when none exists. Both platform branches keep the same conventions: an empty
 * string on success, otherwise the reason.
 */
#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm {

namespace {
// Reads `errno`, so it must be called straight after the failing call, before anything else can
// change it.
std::string reason() {
    return std::strerror(errno);
}

// Shifting by 20 turns bytes into whole MiB, rounded down: the default 1 << 30 reads "1024 MiB".
std::string tooLarge(std::size_t limit) {
    return "it is larger than " + std::to_string(limit >> 20) + " MiB";
}

#ifndef _WIN32
// `write` may take fewer bytes than asked, so this loops until all are written. It retries on
// EINTR and returns false with `errno` set on any other error.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A bare name such as "db.txt" has an empty parent, so "." is used and the temporary file and
// folder flush land in the current folder.
std::string directoryOf(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}
#endif
} // namespace

bool fileExists(const std::string& path) {
    std::error_code ec;
    // `symlink_status` does not follow links, so a dangling link counts; any error gives a status
    // that `exists` treats as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // `equivalent` only succeeds when both files exist. Otherwise the fallback compares normalised
    // absolute paths, so two names of a file not yet made still match.
    if (fs::equivalent(a, b, ec)) return true;
    return fs::absolute(resolveLinks(a), ec).lexically_normal() == fs::absolute(resolveLinks(b), ec).lexically_normal();
}

std::string resolveLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path current = path;
    // At most 40 hops, so a loop of links ends. A relative target is taken against the link's
    // folder: "dir/a" pointing at "sub/b" becomes "dir/sub/b".
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.string();
}

// The whole-buffer and part-list writes, on either platform's producer write below.
std::string writeFileAtomically(const std::string& path, std::string_view bytes) {
    // The braces make a one-part initializer list.
    return writeFileAtomically(path, {bytes});
}

std::string writeFileAtomically(const std::string& path, std::initializer_list<std::string_view> parts) {
    return writeFileAtomically(path, [&](const PieceWriter& write) {
        // Stops at the first failed part. The caller then reports the failed write itself rather
        // than the production failure.
        for (std::string_view part : parts)
            if (!write(part)) return false;
        return true;
    });
}

#ifndef _WIN32

FileRead readWholeFile(const std::string& path, std::size_t limit) {
    FileRead r;
    // Without blocking: opening a pipe for reading would otherwise wait for a writer forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is reported as absent with no error; any other open failure counts as
        // existing, with the reason.
        r.exists = errno != ENOENT;
        if (r.exists) r.error = reason();
        return r;
    }
    r.exists = true;
    struct stat st {};
    // `fstat` checks the opened descriptor, so the checks apply to exactly the file that will be
    // read.
    if (::fstat(fd, &st) != 0) {
        r.error = reason();
    } else if (S_ISDIR(st.st_mode)) {
        r.error = "it is a folder";
    } else if (!S_ISREG(st.st_mode)) {
        r.error = "it is not a regular file (a pipe, a device or a socket)";
    } else if (static_cast<std::size_t>(st.st_size) > limit) {
        r.error = tooLarge(limit);
    }
    if (!r.error.empty()) {
        ::close(fd);
        return r;
    }
    r.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = reason();
            break;
        }
        if (n == 0) break;
        if (r.bytes.size() + static_cast<std::size_t>(n) > limit) { // grew while it was read
            r.error = tooLarge(limit);
            break;
        }
        r.bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return r;
}

std::string writeFileAtomically(const std::string& name, const std::function<bool(const PieceWriter& write)>& produce) {
    // The link target is what gets replaced, so a symbolic link keeps pointing at the new file. A
    // target that does not exist yet passes the check below.
    const std::string path = resolveLinks(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return "cannot replace " + path + ": it is not a regular file (a folder, a pipe or a device)";
    // A short name of its own, so that it fits wherever the database's name fits.
    std::string temp = (std::filesystem::path(directoryOf(path)) / ".quillmark-saving-XXXXXX").string();
    // `mkstemp` rewrites the XXXXXX in place, which is why the string's own buffer is passed.
    int fd = ::mkstemp(temp.data()); // created 0600
    if (fd < 0) return "cannot create a temporary file beside " + path + ": " + reason();
    std::string error;
    bool failedWrite = false;
    // After the first failed piece the writer stops writing and keeps returning false. That way
    // `produce` can stop, and the write error is reported with its own reason.
    const bool produced = produce([&](std::string_view piece) {
        failedWrite = failedWrite || !writeAll(fd, piece);
        return !failedWrite;
    });
    if (failedWrite)
        error = "cannot write the new " + path + ": " + reason();
    else if (!produced)
        error = "the new " + path + " could not be made";
    else if (::fsync(fd) != 0)
        error = "cannot flush the new " + path + " to disk: " + reason();
    // A failed close only counts when nothing failed before it; the rename only runs when
    // everything succeeded.
    if (::close(fd) != 0 && error.empty()) error = "cannot close the new " + path + ": " + reason();
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = "cannot replace " + path + ": " + reason();
    if (!error.empty()) {
        ::unlink(temp.c_str());
        return error;
    }
    // Make the rename itself durable.
    int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or flushed does not fail the save; the rename has already
    // happened.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::string writeNewFile(const std::string& path, std::string_view bytes) {
    // `O_EXCL` fails when anything, a symbolic link included, already has the name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create " + path + ": " + reason();
    std::string error;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = "cannot write " + path + ": " + reason();
    ::close(fd);
    // A partly written file is removed, so a failure never leaves one behind.
    if (!error.empty()) ::unlink(path.c_str());
    return error;
}

#else // Windows: the same contract through the standard library.

FileRead readWholeFile(const std::string& path, std::size_t limit) {
    FileRead r;
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        r.exists = true;
        r.error = "it is not a regular file";
        return r;
    }
    // On error `file_size` returns the largest value, which is why `!ec` is needed before treating
    // the file as too large.
    if (std::filesystem::file_size(path, ec) > limit && !ec) {
        r.exists = true;
        r.error = tooLarge(limit);
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // When opening fails, whether the file exists decides between "absent" and an error.
        r.exists = fileExists(path);
        if (r.exists) r.error = "cannot open the file";
        return r;
    }
    r.exists = true;
    r.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) r.error = "cannot read the file";
    return r;
}

std::string writeFileAtomically(const std::string& path, const std::function<bool(const PieceWriter& write)>& produce) {
    // The temporary file is the target's name plus ".saving", in the same folder.
    std::string temp = path + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const bool produced = produce([&](std::string_view bytes) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return static_cast<bool>(out);
        });
        // A failed production sets failbit, so it shares the removal path used for a failed write.
        if (!produced) out.setstate(std::ios::failbit);
        out.flush();
        if (!out) {
            std::filesystem::remove(temp);
            return "cannot write " + temp;
        }
    }
    std::error_code ec;
    // Runs after the inner block has closed the stream, so the temporary file is complete before
    // it replaces the target.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp);
        return "cannot replace " + path + ": " + ec.message();
    }
    return {};
}

std::string writeNewFile(const std::string& path, std::string_view bytes) {
    if (fileExists(path)) return "cannot create " + path + ": it exists";
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return "cannot write " + path;
    return {};
}

#endif

} // namespace qm
