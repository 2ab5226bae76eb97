// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/DatabaseNames.h"

#include "format/DatabaseFile.h"
#include "io/DatabaseLock.h"
#include "io/FileIo.h"
#include "journal/Journal.h"
#include "model/TextUtil.h"
#include "sync/SyncFiles.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace qm {

namespace {

// SQLite's own files beside a database file of its: the rollback journal, the write-ahead log, its index.
constexpr std::array<std::string_view, 3> kSqliteSides = {"-journal", "-wal", "-shm"};

Status refusedName(const std::string& name, const std::string& why) {
    return Status::failure(Fault::Invalid, "DatabaseName \"" + printable(name) + "\" cannot be used: " + why);
}

Status cannotFollow(const std::string& after, const std::string& why) {
    return Status::failure(Fault::Refused, "the journal cannot follow the database to " + after + ": " + why);
}

} // namespace

Status checkDatabaseName(const std::string& name) {
    // Windows drops a dot or a blank at the end of a file's or a folder's name: such a name would not be the
    // file's name there, so it is taken on no platform and a database's name means one file on both.
    for (const std::filesystem::path& part : pathOf(name)) {
        const std::string text = nameOf(part);
        if (text != "." && text != ".." && (text.ends_with('.') || text.ends_with(' ')))
            return refusedName(name, "a name ending in a dot or a blank (\"" + printable(text) +
                                         "\") is not kept as it is on Windows, which drops them from file names");
    }
    std::string file = nameOf(pathOf(name).filename());
    for (char& c : file)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string journal = journalFileOf(""), pending = journalPendingFileOf("");
    if (file.ends_with(journal))
        return refusedName(name, "a name ending in \"" + journal + "\" is the name of a database's journal");
    for (std::string_view side : kSqliteSides)
        if (file.ends_with(journal + std::string(side)))
            return refusedName(name, "a name ending in \"" + journal + std::string(side) +
                                         "\" is the name of one of a journal's own files");
    if (file.ends_with(pending))
        return refusedName(name,
                           "a name ending in \"" + pending + "\" is the name of the entries waiting for a journal");
    for (const std::string& sync : {sync::storeFileOf(""), sync::seenFileOf("")})
        if (file.ends_with(sync))
            return refusedName(name, "a name ending in \"" + sync + "\" is the name of a database's store of changes");
    if (isBackupName(file))
        return refusedName(
            name, "a name ending in \".backup\" or \".backup-\" and a number is the name of a database's backup");
    if (DatabaseLock::isLockFileName(file))
        return refusedName(name,
                           "it is named as a database's lock file is (\".quillmark-\", 16 hex digits, \".lock\")");
    return {};
}

std::vector<std::string> journalFilesOf(const std::string& database) {
    std::vector<std::string> files;
    files.reserve(kSqliteSides.size() + 4);
    // SQLite's files first and the journal after them: a rollback journal that arrives before its file is
    // never read without it.
    for (std::string_view side : kSqliteSides)
        files.push_back(journalFileOf(database) + std::string(side));
    files.push_back(journalFileOf(database));
    files.push_back(journalPendingFileOf(database));
    // The sync folder's store of changes and what the last merge saw go with them.
    files.push_back(sync::storeFileOf(database));
    files.push_back(sync::seenFileOf(database));
    return files;
}

Status checkJournalCanFollow(const std::string& before, const std::string& after, const std::string& backup) {
    const std::vector<std::string> from = journalFilesOf(before), to = journalFilesOf(after);
    std::vector<bool> leaving(to.size(), false);
    if (!backup.empty()) {
        const std::vector<std::string> kept = journalFilesOf(backup);
        for (std::size_t i = 0; i < to.size(); ++i) {
            if (!fileExists(to[i])) continue;
            if (fileExists(kept[i]))
                return cannotFollow(after,
                                    "the journal of the file there cannot go with its backup: " + kept[i] + " exists");
            if (Status movable = checkMoveFile(to[i], kept[i]); !movable.ok())
                return cannotFollow(after, movable.message());
            leaving[i] = true;
        }
    }
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (!fileExists(from[i])) continue;
        if (fileExists(to[i]) && !leaving[i])
            return cannotFollow(after, to[i] + " is already there (move or remove it first)");
        if (Status movable = checkMoveFile(from[i], to[i]); !movable.ok())
            return cannotFollow(after, movable.message());
    }
    return {};
}

Status moveJournal(const std::string& before, const std::string& after, const std::string& backup) {
    const std::vector<std::string> from = journalFilesOf(before), to = journalFilesOf(after);
    const std::string stays = "; its history is still in " + journalFileOf(before);
    // The replaced file's journal goes with its backup first, so that no database takes another's history.
    if (!backup.empty()) {
        const std::vector<std::string> kept = journalFilesOf(backup);
        for (std::size_t i = 0; i < to.size(); ++i)
            if (fileExists(to[i]))
                if (Status moved = moveFile(to[i], kept[i]); !moved.ok())
                    return Status::failure(Fault::WriteFailed, "the journal of the file kept as " + backup +
                                                                   " could not go with it (" + moved.message() +
                                                                   "), so the journal did not follow" + stays);
    }
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (!fileExists(from[i])) continue;
        if (Status done = moveFile(from[i], to[i]); !done.ok()) {
            std::string back;
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                if (Status undone = moveFile(to[*it], from[*it]); !undone.ok()) back += "; " + undone.message();
            return Status::failure(Fault::WriteFailed,
                                   "the journal could not follow: " + done.message() +
                                       (back.empty() ? stays : "; and not all of it could be put back" + back));
        }
        moved.push_back(i);
    }
    return {};
}

} // namespace qm
