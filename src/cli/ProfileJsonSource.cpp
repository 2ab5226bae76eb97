// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProfileJsonSource.h"

#include <system_error>

namespace qm::cli {

ProfileJsonSource::ProfileJsonSource(ProfileJsonReader& reader, bool ahead) : reader_(reader) {
    if (!ahead) return;
    try {
        thread_ = std::thread([this] { readAhead(); });
    } catch (const std::system_error&) {
        // No second thread to be had: read as asked.
    }
}

ProfileJsonSource::~ProfileJsonSource() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

Expected<const ProfileJsonSource::Item*> ProfileJsonSource::next() {
    if (!thread_.joinable()) {
        Expected<bool> more = read(one_);
        if (!more.ok()) return more.status();
        return *more ? &one_ : nullptr;
    }
    while (at_ >= current_.count) {
        std::unique_lock<std::mutex> lock(m_);
        if (!current_.items.empty()) spare_.push_back(std::move(current_.items));
        current_ = Chunk{};
        at_ = 0;
        changed_.wait(lock, [this] { return !full_.empty() || ended_; });
        if (full_.empty()) {
            if (!fault_.ok()) return fault_;
            return nullptr;
        }
        current_ = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
    }
    return &current_.items[at_++];
}

Expected<bool> ProfileJsonSource::read(Item& item) {
    item.changes.clear();
    Expected<bool> more = reader_.next(item.record, item.changes);
    if (more.ok() && *more) Workspace::prepareToAdd(item.record, item.ready);
    return more;
}

void ProfileJsonSource::readAhead() {
    for (;;) {
        Chunk chunk;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (!spare_.empty()) {
                chunk.items = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        chunk.items.resize(kChunk);
        Status fault;
        bool end = false;
        while (chunk.count < kChunk) {
            Expected<bool> more = read(chunk.items[chunk.count]);
            if (!more.ok()) fault = more.status();
            if (!more.ok() || !*more) {
                end = true;
                break;
            }
            ++chunk.count;
        }
        std::unique_lock<std::mutex> lock(m_);
        changed_.wait(lock, [this] { return full_.size() < kChunksAhead || stop_; });
        if (stop_) return;
        full_.push_back(std::move(chunk));
        if (end) {
            fault_ = fault;
            ended_ = true;
        }
        changed_.notify_all();
        if (end) return;
    }
}

} // namespace qm::cli
