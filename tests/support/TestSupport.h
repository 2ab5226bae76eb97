// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the test executables.
#include "model/ProfileRecord.h"
#include "settings/SettingsSource.h"
#include "model/TextUtil.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qm::test {

using MapSettings = MemorySettings;

// A fresh folder that the test runs in and that is removed afterwards.
class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        std::random_device random;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() / ("qm-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(path_)) break;
        }
#else
        std::string tmpl = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
#endif
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const {
        return path_;
    }

private:
    std::filesystem::path path_, previous_;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A bitmap file of one colour, 24 bits a pixel, as a photograph for the sheet.
inline std::string bitmapFile(int width, int height, unsigned char red, unsigned char green, unsigned char blue) {
    const int stride = (width * 3 + 3) & ~3;
    std::string bytes(54 + static_cast<std::size_t>(stride * height), '\0');
    auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, static_cast<std::uint32_t>(bytes.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y * stride + x * 3);
            bytes[at] = static_cast<char>(blue);
            bytes[at + 1] = static_cast<char>(green);
            bytes[at + 2] = static_cast<char>(red);
        }
    return bytes;
}

inline ProfileRecord named(std::string_view first, std::string_view last) {
    ProfileRecord r = resetRecord();
    copyText(r.firstNames, first);
    copyText(r.lastName, last);
    return r;
}

#ifndef _WIN32
// Runs `step` over and over in a child process and kills it at a random moment: but only after the child has
// finished its first step (waited for, up to a minute), so that every kill lands in the middle of real work
// however slow the machine is. Returns whether the first step was seen.
template <typename Step> bool killWhileItWorks(std::mt19937& rng, unsigned maxMicros, Step step) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(fds[0]);
        for (;;) {
            step();
            const char done = 1;
            (void)!::write(fds[1], &done, 1);
        }
    }
    ::close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    const bool stepped = ::poll(&ready, 1, 60000) == 1;
    ::usleep(std::uniform_int_distribution<unsigned>(0, maxMicros)(rng));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]);
    return stepped;
}
#endif

} // namespace qm::test
