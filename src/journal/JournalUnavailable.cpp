// SPDX-License-Identifier: GPL-3.0-or-later
// A build without SQLite (the Windows build, for now) keeps no journal: the changes are saved as always and
// not journaled, and asking for a history says why there is none.
#include "journal/Journal.h"

namespace qm {

namespace {
Status unavailable() {
    return Status::failure(Fault::Refused, "this build of Quillmark keeps no journal: it was built without SQLite");
}
} // namespace

JournalKey::~JournalKey() = default;

std::shared_ptr<const JournalKey> JournalKey::make(const std::function<bool(unsigned char*)>&) {
    return nullptr;
}

Journal::~Journal() = default;

void Journal::setFile(std::string file) {
    file_ = std::move(file);
}

void Journal::close() {}

void Journal::setDatabaseKey(std::shared_ptr<const JournalKey> key) {
    databaseKey_ = std::move(key);
}

Status Journal::addDatabaseKey(const JournalKey&) {
    return {};
}

Status Journal::prepareUnsealed() {
    return {};
}

Status Journal::settle() {
    return {};
}

Status Journal::write(std::vector<JournalEntry>&) {
    return {}; // nothing is journaled, silently: the save itself is what counts
}

Expected<std::vector<JournalEntry>> Journal::entriesOf(std::int32_t, std::string_view, std::string_view) {
    return unavailable();
}

Status Journal::setNote(std::int64_t, std::string_view) {
    return unavailable();
}

} // namespace qm
