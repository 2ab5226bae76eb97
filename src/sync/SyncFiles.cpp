// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncFiles.h"

#include "io/FileIo.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qm::sync {

namespace {

constexpr std::string_view kFeedMagic = "QMFEED 1 ";
constexpr std::string_view kStoreMagic = "QMSYNC 1 plain\n";
constexpr std::size_t kMaxFeedSize = std::size_t{1} << 30;

// The machine a feed's first line names, or none when the bytes are not a feed's.
std::optional<std::string> feedMachine(std::string_view bytes, std::size_t& bodyStart) {
    if (!bytes.starts_with(kFeedMagic)) return std::nullopt;
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos || end > 200) return std::nullopt;
    std::string_view line = bytes.substr(kFeedMagic.size(), end - kFeedMagic.size());
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.substr(blank + 1) != "plain") return std::nullopt;
    if (!isMachineId(line.substr(0, blank))) return std::nullopt;
    bodyStart = end + 1;
    return std::string(line.substr(0, blank));
}

std::vector<std::filesystem::directory_entry> filesIn(const std::string& folder, std::error_code& ec) {
    std::vector<std::filesystem::directory_entry> files;
    for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder), ec)) {
        std::error_code kind;
        if (entry.is_regular_file(kind)) files.push_back(entry);
    }
    // The same order everywhere, so that what is read and told does not depend on the file system's.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    return files;
}

Status folderProblem(const std::string& folder, const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory)
        return Status::failure(Fault::NotFound, "the sync folder \"" + folder + "\" does not exist");
    return Status::failure(Fault::Unreadable, "the sync folder \"" + folder + "\" could not be read: " + ec.message());
}

} // namespace

std::string feedNameOf(std::string_view machine) {
    return "quillmark-" + std::string(machine) + std::string(kFeedExtension);
}

std::string feedHeader(std::string_view machine) {
    return std::string(kFeedMagic) + std::string(machine) + " plain\n";
}

std::string storeHeader() {
    return std::string(kStoreMagic);
}

Expected<FolderContents> readFolder(const std::string& folder) {
    std::error_code ec;
    const auto files = filesIn(folder, ec);
    if (ec) return folderProblem(folder, ec);
    FolderContents contents;
    for (const auto& entry : files) {
        const std::string name = nameOf(entry.path());
        // The first bytes tell a feed: a large file of another kind is not read whole.
        Expected<std::string> start = readFileStart(name, kFeedMagic.size());
        if (!start.ok() || *start != kFeedMagic) continue;
        Expected<std::string> bytes = readWholeFile(name, kMaxFeedSize);
        if (!bytes.ok()) {
            contents.unreadable.push_back(nameOf(entry.path().filename()) + ": " + bytes.message());
            continue;
        }
        std::size_t body = 0;
        const std::optional<std::string> machine = feedMachine(*bytes, body);
        if (!machine) continue; // a form this version does not read: left as it is
        ++contents.feeds;
        const std::size_t end = readFrames(*bytes, body, [&](std::string_view frame) {
            std::optional<Change> c = decodeChange(frame);
            // A change that names another machine than its feed is not that machine's to tell.
            if (c && c->machine == *machine) contents.changes.push_back(std::move(*c));
        });
        if (end != bytes->size()) contents.damaged.push_back(nameOf(entry.path().filename()));
    }
    return contents;
}

Expected<std::string> folderListing(const std::string& folder) {
    std::error_code ec;
    const auto files = filesIn(folder, ec);
    if (ec) return folderProblem(folder, ec);
    std::string listing;
    for (const auto& entry : files) {
        std::error_code e;
        const auto size = entry.file_size(e);
        const auto time = entry.last_write_time(e).time_since_epoch().count();
        listing += std::to_string(size) + ' ' + std::to_string(time) + ' ' + nameOf(entry.path().filename()) + '\n';
    }
    return listing;
}

Expected<std::vector<Change>> readStore(const std::string& path) {
    Expected<std::string> bytes = readWholeFile(path, kMaxFeedSize * 4);
    if (!bytes.ok() && bytes.kind() == Fault::NotFound) return std::vector<Change>();
    if (!bytes.ok()) return bytes.status();
    if (!bytes->starts_with(kStoreMagic))
        return Status::failure(Fault::Unreadable, "\"" + path + "\" is not a store of changes this version reads");
    std::vector<Change> changes;
    bool bad = false;
    readFrames(*bytes, kStoreMagic.size(), [&](std::string_view frame) {
        std::optional<Change> c = decodeChange(frame);
        if (c)
            changes.push_back(std::move(*c));
        else
            bad = true;
    });
    if (bad) return Status::failure(Fault::Unreadable, "\"" + path + "\" holds a change this version does not read");
    return changes;
}

Status writeStore(const std::string& path, const std::vector<Change>& changes) {
    std::string bytes = storeHeader();
    for (const Change& c : changes)
        appendFrame(bytes, encodeChange(c));
    return writeFileAtomically(path, bytes);
}

Status writeFeed(const std::string& folder, std::string_view machine, const std::vector<Change>& changes) {
    std::string bytes = feedHeader(machine);
    for (const Change& c : changes)
        if (c.machine == machine) appendFrame(bytes, encodeChange(c));
    const std::string path = nameOf(pathOf(folder) / pathOf(feedNameOf(machine)));
    // Unchanged: not written, so a sync tool has nothing to carry.
    if (Expected<std::string> now = readWholeFile(path, kMaxFeedSize); now.ok() && *now == bytes) return {};
    return writeFileAtomically(path, bytes);
}

} // namespace qm::sync
