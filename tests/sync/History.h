// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What machines did, as the changes they would have published: for the merge's and the translations' tests.
#include "model/RecordLine.h"
#include "model/TextUtil.h"
#include "sync/Change.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qm::sync::test {

const std::string A = "aaaaaaaaaaaaaaaa", B = "bbbbbbbbbbbbbbbb", C = "cccccccccccccccc";

// One history: its changes are made with increasing sequence numbers per machine.
struct History {
    std::vector<Change> changes;
    // What a machine has merged, once it said so (merges()): its changes after that carry it. Changes of a
    // machine that never merged are of the first form, which say nothing of it.
    std::map<std::string, std::vector<Change::Seen>> knows;
    // Machine `m` merges every change made so far.
    void merges(const std::string& m) {
        std::vector<Change::Seen>& k = knows[m];
        k.clear();
        for (const std::string& other : {A, B, C})
            if (other != m && next(other) > 1) k.push_back({other, next(other) - 1});
    }
    std::uint64_t next(const std::string& m) {
        std::uint64_t n = 0;
        for (const Change& c : changes)
            if (c.machine == m) n = std::max(n, c.seq);
        return n + 1;
    }
    Change& make(const std::string& m, std::uint64_t at, EntryKind kind, std::string profile) {
        Change c;
        c.machine = m;
        c.seq = next(m);
        c.hlc = hlcOf(at, 0);
        c.kind = kind;
        c.profile = std::move(profile);
        if (auto k = knows.find(m); k != knows.end()) c.seen = k->second;
        changes.push_back(c);
        return changes.back();
    }
    // Adds a profile (its record's counters as given); returns its id.
    std::string add(const std::string& m, std::uint64_t at, std::string first, std::string last,
                    std::int32_t towards = 0, bool joined = false) {
        ProfileRecord r = resetRecord();
        copyText(r.firstNames, first);
        copyText(r.lastName, last);
        r.towardsScore = towards;
        Change& c = make(m, at, EntryKind::Added, {});
        c.profile = idOf(c);
        c.firstNames = first;
        c.lastName = last;
        appendLine(c.record, r);
        if (joined) c.what = std::string(kJoined);
        return c.profile;
    }
    void score(const std::string& m, std::uint64_t at, const std::string& p, int times = 1) {
        for (int i = 0; i < times; ++i) {
            Change& c = make(m, at + i, EntryKind::Scored, p);
            c.what = "towardsScore";
            c.before = "0"; // only the difference counts
            c.after = "1";
        }
    }
    void reset(const std::string& m, std::uint64_t at, const std::string& p) {
        Change& c = make(m, at, EntryKind::Reset, p);
        c.what = "towardsScore";
        c.before = "9";
        c.after = "0";
    }
    void edit(const std::string& m, std::uint64_t at, const std::string& p, std::string what, std::string value) {
        Change& c = make(m, at, EntryKind::Edited, p);
        c.what = std::move(what);
        c.after = std::move(value);
    }
    void remove(const std::string& m, std::uint64_t at, const std::string& p) { make(m, at, EntryKind::Deleted, p); }
    // Restores a profile as the machine held it when it deleted it.
    void restore(const std::string& m, std::uint64_t at, const std::string& p, std::string first, std::string last,
                 std::int32_t towards) {
        ProfileRecord r = resetRecord();
        copyText(r.firstNames, first);
        copyText(r.lastName, last);
        r.towardsScore = towards;
        Change& c = make(m, at, EntryKind::Restored, p);
        c.firstNames = std::move(first);
        c.lastName = std::move(last);
        appendLine(c.record, r);
    }
};

} // namespace qm::sync::test
