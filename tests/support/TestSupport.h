// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the test executables.
#include "model/ProfileRecord.h"
#include "settings/SettingsSource.h"
#include "model/TextUtil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#ifndef _WIN32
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
    const std::filesystem::path& path() const { return path_; }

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

inline ProfileRecord named(std::string_view first, std::string_view last) {
    ProfileRecord r = resetRecord();
    copyText(r.firstNames, first);
    copyText(r.lastName, last);
    return r;
}

} // namespace qm::test
