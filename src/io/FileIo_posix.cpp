// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/FileIo.h"

#include "io/DatabaseFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <vector>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qm {

namespace {
std::string reason() {
    return std::strerror(errno);
}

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

std::string directoryOf(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

Status writeFailed(std::string message) {
    return Status::failure(Fault::WriteFailed, std::move(message));
}

// A short tag of a file's name (FNV-1a), which its temporary files carry: those a stop left behind can then be
// told from another file's without a name longer than the file system takes.
std::string nameTag(const std::string& path) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : std::filesystem::path(path).filename().string()) {
        h ^= c;
        h *= 16777619u;
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(h));
    return out;
}

// A temporary file beside `path` (owner-only), with a short name of its own so that it fits wherever the
// file's name fits: its descriptor, and its name in `temp`.
int temporaryBeside(const std::string& path, std::string& temp) {
    temp = (std::filesystem::path(directoryOf(path)) / (temporaryPrefixOf(path) + "XXXXXX")).string();
    return ::mkstemp(temp.data()); // created 0600
}

// Gives the finished temporary file the name `path` unless something has that name already.
bool nameWithoutReplacing(const std::string& temp, const std::string& path) {
    if (::link(temp.c_str(), path.c_str()) == 0) return true;
    // A file system without hard links: renamed, after a look that nothing has the name.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    if (fileExists(path)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(temp.c_str(), path.c_str()) == 0;
}

// Makes the names in a folder durable (a rename, a new name, a removal).
void syncFolder(const std::string& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// A rename that never replaces what has the new name (errno EEXIST then).
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false; // EINVAL: a file system that cannot do it so
#endif
    // A second name, then the first one removed: link() does not follow a symbolic link, and fails on a name taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    if (fileExists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Across file systems: a complete copy under the new name first, then the original removed; where the
// original cannot be removed, the copy goes again, so the file never has two names.
Status copyThenRemove(const std::string& from, const std::string& to, const struct stat& source) {
    if (!S_ISREG(source.st_mode))
        return Status::failure(Fault::Refused, "cannot move " + from +
                                                   " to another file system: it is not a regular "
                                                   "file (a symbolic link is not followed)");
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) return writeFailed("cannot read " + from + ": " + reason());
    struct stat opened {};
    if (::fstat(in, &opened) != 0 || opened.st_ino != source.st_ino || opened.st_dev != source.st_dev) {
        ::close(in);
        return writeFailed("cannot move " + from + ": it was replaced meanwhile");
    }
    std::string temp;
    int out = temporaryBeside(to, temp);
    if (out < 0) {
        const std::string why = reason();
        ::close(in);
        return writeFailed("cannot create a file beside " + to + ": " + why);
    }
    std::string error;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + from + ": " + reason();
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) {
            error = "cannot write " + to + ": " + reason();
            break;
        }
    }
    ::close(in);
    if (error.empty() && ::fchmod(out, source.st_mode & 0777) != 0) error = "cannot write " + to + ": " + reason();
    if (error.empty() && ::fsync(out) != 0) error = "cannot flush " + to + " to disk: " + reason();
    if (::close(out) != 0 && error.empty()) error = "cannot close " + to + ": " + reason();
    if (error.empty() && !nameWithoutReplacing(temp, to)) error = "cannot create " + to + ": " + reason();
    ::unlink(temp.c_str()); // after a link, the name given stays
    if (!error.empty()) return writeFailed(error);
    syncFolder(directoryOf(to));
    if (::unlink(from.c_str()) != 0) {
        error = "cannot remove " + from + " after copying it: " + reason();
        ::unlink(to.c_str());
        syncFolder(directoryOf(to));
        return writeFailed(error);
    }
    syncFolder(directoryOf(from));
    return {};
}

// Whether a new file can be made in the folder of `path`: made and removed, as a save makes one.
Status probeFolderOf(const std::string& path) {
    std::string temp;
    int fd = temporaryBeside(path, temp);
    if (fd < 0) return writeFailed("cannot create a file in " + directoryOf(path) + ": " + reason());
    ::close(fd);
    ::unlink(temp.c_str());
    return {};
}
} // namespace

std::filesystem::path pathOf(std::string_view name) {
    return std::filesystem::path(std::string(name)); // the bytes as they are
}

std::string nameOf(const std::filesystem::path& path) {
    return path.string();
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Expected<std::string> readWholeFile(const std::string& path, std::size_t limit) {
    // Without blocking: opening a pipe for reading would otherwise wait for a writer forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Status::failure(errno == ENOENT ? Fault::NotFound : Fault::Unreadable,
                               errno == ENOENT ? "it does not exist" : reason());
    std::string error;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = reason();
    } else if (S_ISDIR(st.st_mode)) {
        error = "it is a folder";
    } else if (!S_ISREG(st.st_mode)) {
        error = "it is not a regular file (a pipe, a device or a socket)";
    } else if (static_cast<std::size_t>(st.st_size) > limit) {
        error = tooLargeReason(limit);
    }
    std::string bytes;
    if (error.empty()) {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
        char buf[1 << 16];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = reason();
                break;
            }
            if (n == 0) break;
            if (bytes.size() + static_cast<std::size_t>(n) > limit) { // grew while it was read
                error = tooLargeReason(limit);
                break;
            }
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!error.empty()) return Status::failure(Fault::Unreadable, error);
    return bytes;
}

namespace {
// Replaces the file at `path` (a link there replaced as the link it is: the callers decide whether to resolve it).
Status writeAtomically(const std::string& path, const std::function<bool(const PieceSink& write)>& produce) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Status::failure(Fault::Refused,
                               "cannot replace " + path + ": it is not a regular file (a folder, a pipe or a device)");
    std::string temp;
    int fd = temporaryBeside(path, temp);
    if (fd < 0) return writeFailed("cannot create a temporary file beside " + path + ": " + reason());
    std::string error;
    bool failedWrite = false;
    off_t writtenBack = 0, written = 0;
    const bool produced = produce([&](std::string_view piece) {
#ifdef SYNC_FILE_RANGE_WRITE
        // Pieces handed over as they are made: when the next one comes, the disk starts on those before it
        // while the rest are made, so the flush at the end has less left to wait for.
        if (!failedWrite && written - writtenBack >= (off_t(1) << 20)) {
            ::sync_file_range(fd, writtenBack, written - writtenBack, SYNC_FILE_RANGE_WRITE);
            writtenBack = written;
        }
#endif
        failedWrite = failedWrite || !writeAll(fd, piece);
        written += static_cast<off_t>(piece.size());
        return !failedWrite;
    });
    if (failedWrite)
        error = "cannot write the new " + path + ": " + reason();
    else if (!produced)
        error = "the new " + path + " could not be made";
    else if (::fsync(fd) != 0)
        error = "cannot flush the new " + path + " to disk: " + reason();
    if (::close(fd) != 0 && error.empty()) error = "cannot close the new " + path + ": " + reason();
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = "cannot replace " + path + ": " + reason();
    if (!error.empty()) {
        ::unlink(temp.c_str());
        return writeFailed(error);
    }
    // Make the rename itself durable.
    int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    afterDurableWrite();
    return {};
}

} // namespace

Status writeFileAtomically(const std::string& name, const std::function<bool(const PieceSink& write)>& produce) {
    const std::string path = resolveLinks(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Status::failure(Fault::Refused,
                               "cannot replace " + path + ": it is not a regular file (a folder, a pipe or a device)");
    return writeAtomically(path, produce);
}

Status replaceFileAtomically(const std::string& path, std::string_view bytes) {
    return writeAtomically(path, [&](const PieceSink& write) { return write(bytes); });
}

FileKind fileKindOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Other;
    if (S_ISLNK(st.st_mode)) return FileKind::Link;
    if (S_ISDIR(st.st_mode)) return FileKind::Folder;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

Status createPrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::failure(errno == EEXIST ? Fault::Duplicate : Fault::WriteFailed,
                               "cannot create " + path + ": " + reason());
    // The umask may have taken bits the mode asked for, never added any; owner-only is set explicitly anyway.
    const bool ok = ::fchmod(fd, 0600) == 0;
    const std::string why = ok ? std::string() : reason();
    ::close(fd);
    if (!ok) return writeFailed("cannot make " + path + " private: " + why);
    return {};
}

Status makeOwnerOnly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return writeFailed("cannot open " + path + ": " + reason());
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    const std::string why = ok ? std::string() : reason();
    ::close(fd);
    if (!ok) return writeFailed("cannot make " + path + " private: " + why);
    return {};
}

Expected<std::string> readFileStart(const std::string& path, std::size_t count) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errno == ENOENT ? Fault::NotFound : Fault::Unreadable,
                               errno == ELOOP ? "it is a symbolic link" : reason());
    struct stat st {};
    std::string bytes, error;
    if (::fstat(fd, &st) != 0)
        error = reason();
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file (a pipe, a device or a socket)";
    else {
        bytes.resize(count);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::read(fd, bytes.data() + got, count - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = reason();
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (!error.empty()) return Status::failure(Fault::Unreadable, error);
    return bytes;
}

std::string temporaryPrefixOf(const std::string& path) {
    return std::string(kPosixTemporaryStart) + nameTag(path) + "-";
}

std::string longestTemporaryNameOf(const std::string& file) {
    return temporaryPrefixOf(file) + "XXXXXX"; // mkstemp's six
}

std::size_t fileNameLength(std::string_view fileName) {
    return fileName.size();
}

std::string fileNameLengthText(std::size_t length) {
    return std::to_string(length) + " bytes (a letter beyond ASCII takes two to four)";
}

void removeStaleTemporaries(std::initializer_list<std::string> files) {
    if (files.size() == 0) return;
    std::vector<std::string> prefixes;
    for (const std::string& f : files)
        prefixes.push_back(temporaryPrefixOf(resolveLinks(f)));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directoryOf(resolveLinks(*files.begin())), ec)) {
        const std::string file = entry.path().filename().string();
        for (const std::string& prefix : prefixes)
            if (file.size() == prefix.size() + 6 && file.compare(0, prefix.size(), prefix) == 0 &&
                fileKindOf(entry.path().string()) == FileKind::Regular)
                ::unlink(entry.path().c_str());
    }
}

Status writeNewFileAtomically(const std::string& path, std::string_view bytes) {
    std::string temp;
    int fd = temporaryBeside(path, temp);
    if (fd < 0) return writeFailed("cannot create a temporary file beside " + path + ": " + reason());
    std::string error;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = "cannot write " + path + ": " + reason();
    if (::close(fd) != 0 && error.empty()) error = "cannot close " + path + ": " + reason();
    // Never over anything: a file that appeared under the name meanwhile is kept.
    if (error.empty() && !nameWithoutReplacing(temp, path)) error = "cannot create " + path + ": " + reason();
    ::unlink(temp.c_str()); // after a link, the name given stays
    return error.empty() ? Status() : writeFailed(error);
}

Status writeNewFileUnflushed(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::failure(errno == EEXIST ? Fault::Duplicate : Fault::WriteFailed,
                               "cannot create " + path + ": " + reason());
    std::string error;
    if (!writeAll(fd, bytes)) error = "cannot write " + path + ": " + reason();
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk starts on it while the next ones are made: the flush at the end has less left to wait for.
    if (error.empty()) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (::close(fd) != 0 && error.empty()) error = "cannot close " + path + ": " + reason();
    if (error.empty()) return {};
    ::unlink(path.c_str());
    return writeFailed(error);
}

Status flushFiles(const std::vector<std::string>& paths) {
    std::vector<dev_t> flushed;
    for (const std::string& path : paths) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return writeFailed("cannot flush " + path + " to disk: " + reason());
        if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
        // The file system's whole flush: one wait for thousands of files, where each file's own would wait each.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const bool ok = fd >= 0 && ::syncfs(fd) == 0;
        const std::string why = ok ? std::string() : reason();
        if (fd >= 0) ::close(fd);
        if (!ok) return writeFailed("cannot flush " + path + " to disk: " + why);
        flushed.push_back(st.st_dev);
    }
    if (!paths.empty()) afterDurableWrite();
    return {};
}

Status appendToFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errno == ENOENT ? Fault::NotFound : Fault::WriteFailed,
                               "cannot open " + path + ": " + reason());
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        error = "cannot add to " + path + ": it is not a regular file";
    else if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        error = "cannot add to " + path + ": " + reason();
    if (::close(fd) != 0 && error.empty()) error = "cannot close " + path + ": " + reason();
    if (error.empty()) afterDurableWrite();
    return error.empty() ? Status() : writeFailed(error);
}

Status moveFile(const std::string& from, const std::string& to) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0)
        return errno == ENOENT ? Status::failure(Fault::NotFound, "cannot move " + from + ": it does not exist")
                               : writeFailed("cannot move " + from + ": " + reason());
    if (fileExists(to))
        return Status::failure(Fault::Refused, "cannot move " + from + " to " + to + ": that name is taken");
    if (renameWithoutReplacing(from, to)) {
        syncFolder(directoryOf(to));
        if (directoryOf(to) != directoryOf(from)) syncFolder(directoryOf(from));
        return {};
    }
    if (errno == EEXIST)
        return Status::failure(Fault::Refused, "cannot move " + from + " to " + to + ": that name is taken");
    if (errno != EXDEV) return writeFailed("cannot move " + from + " to " + to + ": " + reason());
    return copyThenRemove(from, to, source);
}

Status checkMoveFile(const std::string& from, const std::string& to) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0)
        return errno == ENOENT ? Status::failure(Fault::NotFound, "cannot move " + from + ": it does not exist")
                               : writeFailed("cannot move " + from + ": " + reason());
    if (!S_ISREG(source.st_mode) && !S_ISLNK(source.st_mode))
        return Status::failure(Fault::Refused, "cannot move " + from + ": it is not a regular file");
    struct stat folder {};
    if (::stat(directoryOf(to).c_str(), &folder) != 0)
        return writeFailed("cannot move " + from + " to " + to + ": its folder cannot be reached: " + reason());
    if (Status ok = probeFolderOf(to); !ok.ok()) return ok;
    if (directoryOf(to) != directoryOf(from))
        if (Status ok = probeFolderOf(from); !ok.ok()) return ok;
    if (folder.st_dev == source.st_dev) return {}; // a rename
    if (S_ISLNK(source.st_mode))
        return Status::failure(Fault::Refused,
                               "cannot move " + from + " to another file system: it is a symbolic link");
    struct statvfs room {};
    if (::statvfs(directoryOf(to).c_str(), &room) == 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize <
            static_cast<unsigned long long>(source.st_size))
        return writeFailed("cannot copy " + from + " to " + to + ": there is not room enough on its file system");
    return {};
}

} // namespace qm
