// SPDX-License-Identifier: GPL-3.0-or-later
// The sync folder's two costs, each side by side with a floor:
// - "ratio sync_merge": merging 100,000 changes from 3 machines' feeds into a database of 10,000 profiles,
//   against the same number of journal entries made and written locally (100,000 scores, one save);
// - "ratio sync_idle": `quillmark-cli list` with a sync folder that holds nothing new, against the same command
//   without a sync folder;
// - the peak memory of the merge, and of a save after it, each in a process of its own, above the same process
//   that only opens the database (reported with the bytes it takes a change, not bounded here: the bound is in
//   docs/file-format.md).
// Each side runs on a fresh copy of the same data folder; runs alternate and the medians are compared.
#include "Median.h"
#include "settings/SettingsStore.h"
#include "workspace/Workspace.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

using namespace qm;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Machine {
    std::unique_ptr<Workspace> w;
    Machine(const fs::path& data, const fs::path& folder) {
        fs::create_directories(data);
        auto s = std::make_unique<MemorySettings>();
        s->set(kDatabaseName, (data / "profiles-db.psf").string());
        s->set(kMaxProfiles, "20000");
        if (!folder.empty()) s->set(kSyncFolder, folder.string());
        w = std::make_unique<Workspace>(std::move(s));
        w->open();
    }
};

void copyFolder(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The peak resident memory of `work` run in a child process, in KiB (0 when it failed).
long peakKiB(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
}

bool fail(const char* what) {
    std::fprintf(stderr, "sync bench: %s\n", what);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const std::string cli = argc > 1 ? argv[1] : "";
    const int profiles = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int changes = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    const fs::path root = fs::temp_directory_path() / ("qm-sync-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup{root};
    const fs::path folder = root / "folder";
    fs::create_directories(folder);
    std::mt19937 rng(11);
    std::int32_t ProfileRecord::*const counters[] = {&ProfileRecord::towardsScore, &ProfileRecord::awayScore,
                                                     &ProfileRecord::visualScore, &ProfileRecord::logicalScore};
    {
        // The profiles, published by a first machine; the target machine merges them before the clock runs.
        Machine first(root / "first", folder);
        for (int i = 0; i < profiles; ++i)
            if (!first.w->addProfile("First" + std::to_string(i), "Last" + std::to_string(i % 997)).ok()) return 1;
        if (!first.w->save().ok() || !first.w->sync().ok()) return 1;
        Machine target(root / "target", folder);
        if (!target.w->sync().ok()) return 1;
    }
    // Three machines' scores, after the target's merge.
    for (int m = 0; m < 3; ++m) {
        Machine other(root / ("other" + std::to_string(m)), folder);
        if (!other.w->sync().ok()) return 1;
        for (int i = 0; i < changes / 3 + (m < changes % 3 ? 1 : 0); ++i) {
            other.w->select(static_cast<std::int32_t>(rng() % static_cast<unsigned>(profiles)));
            other.w->score(counters[rng() % 4]);
        }
        if (!other.w->save().ok()) return 1;
    }
    std::fprintf(stderr, "sync bench: %d profiles, %d changes from 3 machines\n", profiles, changes);

    std::vector<double> merge, local;
    for (int run = 0; run < runs; ++run) {
        copyFolder(root / "target", root / "run");
        {
            Machine m(root / "run", folder);
            const auto start = Clock::now();
            const SyncReport r = m.w->sync();
            merge.push_back(seconds(start));
            if (!r.ok() || r.arrived != static_cast<std::size_t>(changes))
                return fail("the merge did not take every change") ? 0 : 1;
        }
        copyFolder(root / "target", root / "run");
        {
            Machine m(root / "run", {});
            std::mt19937 local_rng(17);
            const auto start = Clock::now();
            for (int i = 0; i < changes; ++i) {
                m.w->select(static_cast<std::int32_t>(local_rng() % static_cast<unsigned>(profiles)));
                m.w->score(counters[local_rng() % 4]);
            }
            if (!m.w->save().ok()) return 1;
            local.push_back(seconds(start));
        }
    }
    std::printf("merge of %d changes: %.3f s, the same entries written locally: %.3f s\n", changes, median(merge),
                median(local));
    std::printf("ratio sync_merge %.3f\n", median(merge) / median(local));

    // Memory: the merge, a save after it, and the database opened alone, each in a fresh process.
    copyFolder(root / "target", root / "run");
    const long opened = peakKiB([&] {
        Machine m(root / "run", {});
        return m.w->table().usedCount() > 0;
    });
    const long merging = peakKiB([&] {
        Machine m(root / "run", folder);
        return m.w->sync().ok();
    });
    const long savingAfter = peakKiB([&] {
        Machine m(root / "run", folder);
        m.w->select(0);
        m.w->score(&ProfileRecord::towardsScore);
        return m.w->save().ok();
    });
    if (opened == 0 || merging == 0 || savingAfter == 0) return fail("a memory run failed") ? 0 : 1;
    std::printf("peak memory: the database opened %.1f MiB; the merge of %d changes %.1f MiB (%.0f bytes a change "
                "above it); a save after it %.1f MiB\n",
                opened / 1024.0, changes, merging / 1024.0, (merging - opened) * 1024.0 / changes,
                savingAfter / 1024.0);

    // One score saved, with the folder's 100,000 changes known, against the same without a folder: what each
    // save of the program after its first costs more for publishing (reported, not bounded).
    copyFolder(root / "target", root / "merged");
    {
        Machine m(root / "merged", folder);
        if (!m.w->sync().ok()) return 1;
    }
    std::vector<double> publishing, saving;
    for (int run = 0; run < runs; ++run)
        for (bool withFolder : {true, false}) {
            copyFolder(root / "merged", root / "run");
            Machine m(root / "run", withFolder ? folder : fs::path());
            m.w->select(0);
            m.w->score(&ProfileRecord::towardsScore); // the program's first save of a session reads the store
            if (!m.w->save().ok()) return 1;
            const auto start = Clock::now();
            m.w->score(&ProfileRecord::towardsScore);
            if (!m.w->save().ok()) return 1;
            (withFolder ? publishing : saving).push_back(seconds(start));
        }
    std::printf("one score saved: %.4f s publishing to the folder, %.4f s without one\n", median(publishing),
                median(saving));
    std::printf("ratio sync_save %.3f\n", median(publishing) / median(saving));

    if (cli.empty()) return 0;
    // A command that finds nothing new, against the same without a sync folder: the target's data as merged.
    copyFolder(root / "target", root / "idle");
    {
        Machine m(root / "idle", folder);
        if (!m.w->sync().ok()) return 1;
    }
    const fs::path withFolder = root / "config-with", without = root / "config-without";
    for (const auto& [config, syncFolder] :
         {std::pair{withFolder, folder.string()}, std::pair{without, std::string()}}) {
        fs::create_directories(config);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        SettingsStore s;
        if (!s.writeString(kDatabaseName, (root / "idle" / "profiles-db.psf").string()).ok() ||
            !s.writeString(kMaxProfiles, "20000").ok() || !s.writeString(kSyncFolder, syncFolder).ok())
            return 1;
    }
    auto command = [&](const fs::path& config) {
        return "XDG_CONFIG_HOME='" + config.string() + "' '" + cli + "' list >/dev/null";
    };
    std::vector<double> idle, plain;
    for (int run = 0; run < runs * 4; ++run) {
        auto start = Clock::now();
        if (std::system(command(withFolder).c_str()) != 0) return 1;
        idle.push_back(seconds(start));
        start = Clock::now();
        if (std::system(command(without).c_str()) != 0) return 1;
        plain.push_back(seconds(start));
    }
    std::printf("list with a sync folder holding nothing new: %.4f s, without one: %.4f s\n", median(idle),
                median(plain));
    std::printf("ratio sync_idle %.3f\n", median(idle) / median(plain));
    return 0;
}
