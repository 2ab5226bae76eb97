// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/FileIo.h"

#include <filesystem>

namespace qm {

namespace {
// Null until setAfterDurableWrite sets it; afterDurableWrite calls it only when it is set.
void (*durableWriteHook)() = nullptr;
} // namespace

void setAfterDurableWrite(void (*hook)()) {
    durableWriteHook = hook;
}

void afterDurableWrite() {
    if (durableWriteHook) durableWriteHook();
}

std::string tooLargeReason(std::size_t limit) {
    // The limit is rounded down to whole MiB: a limit of 1.5 MiB reads "1 MiB".
    return "it is larger than " + std::to_string(limit >> 20) + " MiB";
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing; an error gives false.
    return std::filesystem::exists(std::filesystem::symlink_status(pathOf(path), ec));
}

bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::equivalent(pathOf(a), pathOf(b), ec)) return true;
    // When either file cannot be compared (one does not exist), the paths after links are
    // followed, made absolute and normalised decide instead.
    return fs::absolute(pathOf(resolveLinks(a)), ec).lexically_normal() ==
           fs::absolute(pathOf(resolveLinks(b)), ec).lexically_normal();
}

std::string resolveLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path current = pathOf(path);
    // At most 40 hops, so a cycle of links ends. Only the last part of the path is followed, and a
    // relative target is taken from the link's own folder.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return nameOf(current);
}

// The whole-buffer and part-list writes, on the platform's producer write.
Status writeFileAtomically(const std::string& path, std::string_view bytes) {
    return writeFileAtomically(path, {bytes});
}

Status writeFileAtomically(const std::string& path, std::initializer_list<std::string_view> parts) {
    return writeFileAtomically(path, [&](const PieceSink& write) {
        // Stops at the first part the sink refuses, and reports the failure.
        for (std::string_view part : parts)
            if (!write(part)) return false;
        return true;
    });
}

} // namespace qm
