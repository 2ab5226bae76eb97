// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/DatabaseNames.h"

#include "io/DatabaseFiles.h"
#include "io/FileIo.h"
#include "model/TextUtil.h"

#include <algorithm>
#include <filesystem>

namespace qm {

namespace {

Status refusedName(const std::string& name, const std::string& why) {
    return Status::failure(Fault::Invalid, "DatabaseName \"" + printable(name) + "\" cannot be used: " + why);
}

Status cannotFollow(const std::string& after, const std::string& why) {
    return Status::failure(Fault::Refused, "the journal cannot follow the database to " + after + ": " + why);
}

} // namespace

Status checkSyncFolderPlace(const std::string& syncFolder, const std::string& databaseFile) {
    if (syncFolder.empty()) return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    // Whole, with links followed as far as the path exists (a database not saved yet has no file).
    const fs::path folder = fs::weakly_canonical(fs::absolute(pathOf(syncFolder), ec), ec);
    if (ec) return {}; // a folder that cannot be made whole is not where the database is, as far as can be told
    const fs::path data = fs::weakly_canonical(fs::absolute(pathOf(databaseFile), ec), ec).parent_path();
    if (ec) return {};
    // The data folder is the sync folder or inside it: the sync folder's parts begin the data folder's.
    auto part = data.begin();
    for (const fs::path& p : folder) {
        if (p.empty()) continue; // after a closing separator
        if (part == data.end() || *part != p) return {};
        ++part;
    }
    return Status::failure(Fault::Refused,
                           "the database \"" + printable(databaseFile) + "\" would be in the sync folder \"" +
                               printable(syncFolder) +
                               "\": a sync tool would carry it, its journal and its store of changes to the other "
                               "machines, where files of the same names are written; keep the data folder and the "
                               "sync folder apart (a folder beside the data folder, never the one that holds it)");
}

Status checkDatabaseName(const std::string& name) {
    // Windows drops a dot or a blank at the end of a file's or a folder's name: such a name would not be the
    // file's name there, so it is taken on no platform and a database's name means one file on both.
    for (const std::filesystem::path& part : pathOf(name)) {
        const std::string text = nameOf(part);
        if (text != "." && text != ".." && (text.ends_with('.') || text.ends_with(' ')))
            return refusedName(name, "a name ending in a dot or a blank (\"" + printable(text) +
                                         "\") is not kept as it is on Windows, which drops them from file names");
    }
    const std::string given = nameOf(pathOf(name).filename());
    std::string file = given;
    for (char& c : file)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const FileEnding& own : databaseFileEndings())
        if (file.ends_with(own.ending))
            return refusedName(name, "a name ending in \"" + own.ending + "\" is " + std::string(own.what));
    if (isBackupName(file))
        return refusedName(
            name, "a name ending in \".backup\" or \".backup-\" and a number is the name of a database's backup");
    if (isLockFileName(file))
        return refusedName(name,
                           "it is named as a database's lock file is (\".quillmark-\", 16 hex digits, \".lock\")");
    if (isTemporaryName(file))
        return refusedName(name, "it is named as a save's temporary file is (\"" + std::string(kPosixTemporaryStart) +
                                     "\" at its start or \"" + std::string(kWindowsTemporaryMark) +
                                     "\" in it), which a later save would remove");
    // Every file beside the database must fit in a folder's name for one file, or each save would fail.
    std::size_t longest = 0;
    for (const std::string& beside : namesBesideOf(name))
        longest = std::max(longest, fileNameLength(beside));
    if (longest > kMaxFileNameLength) {
        const std::size_t own = fileNameLength(given), added = longest - std::min(longest, own);
        return refusedName(name, "it is too long: the files a database keeps beside it add as much as " +
                                     std::to_string(added) + " to its name, and a file's name may be at most " +
                                     std::to_string(kMaxFileNameLength) + ", so a database's name may be at most " +
                                     fileNameLengthText(kMaxFileNameLength - std::min(added, kMaxFileNameLength)) +
                                     "; this one has " + std::to_string(own));
    }
    return {};
}

Status checkJournalCanFollow(const std::string& before, const std::string& after, const std::string& backup) {
    const std::vector<std::string> from = followingFilesOf(before), to = followingFilesOf(after);
    std::vector<bool> leaving(to.size(), false);
    if (!backup.empty()) {
        const std::vector<std::string> kept = followingFilesOf(backup);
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
    const std::vector<std::string> from = followingFilesOf(before), to = followingFilesOf(after);
    const std::string stays = "; its history is still in " + journalFileOf(before);
    // The replaced file's journal goes with its backup first, so that no database takes another's history.
    if (!backup.empty()) {
        const std::vector<std::string> kept = followingFilesOf(backup);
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
