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
std::string reason() {
    return std::strerror(errno);
}

#ifndef _WIN32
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
#endif
} // namespace

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

#ifndef _WIN32

FileRead readWholeFile(const std::string& path) {
    FileRead r;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.exists = errno != ENOENT;
        if (r.exists) r.error = reason();
        return r;
    }
    r.exists = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        r.error = "it is a folder";
        ::close(fd);
        return r;
    }
    if (st.st_size > 0) r.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = reason();
            break;
        }
        if (n == 0) break;
        r.bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return r;
}

std::string writeFileAtomically(const std::string& path, std::string_view bytes) {
    std::string temp = path + ".saving-XXXXXX";
    int fd = ::mkstemp(temp.data()); // created 0600
    if (fd < 0) return "cannot create a temporary file beside " + path + ": " + reason();
    std::string error;
    if (!writeAll(fd, bytes))
        error = "cannot write " + temp + ": " + reason();
    else if (::fsync(fd) != 0)
        error = "cannot flush " + temp + " to disk: " + reason();
    if (::close(fd) != 0 && error.empty()) error = "cannot close " + temp + ": " + reason();
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = "cannot replace " + path + ": " + reason();
    if (!error.empty()) {
        ::unlink(temp.c_str());
        return error;
    }
    // Make the rename itself durable.
    int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::string writeNewFile(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create " + path + ": " + reason();
    std::string error;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = "cannot write " + path + ": " + reason();
    ::close(fd);
    if (!error.empty()) ::unlink(path.c_str());
    return error;
}

#else // Windows: the same contract through the standard library.

FileRead readWholeFile(const std::string& path) {
    FileRead r;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.exists = fileExists(path);
        if (r.exists) r.error = "cannot open the file";
        return r;
    }
    r.exists = true;
    r.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) r.error = "cannot read the file";
    return r;
}

std::string writeFileAtomically(const std::string& path, std::string_view bytes) {
    std::string temp = path + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::filesystem::remove(temp);
            return "cannot write " + temp;
        }
    }
    std::error_code ec;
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
