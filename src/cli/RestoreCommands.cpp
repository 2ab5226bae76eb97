// SPDX-License-Identifier: GPL-3.0-or-later
// deleted, restore and undo: what the journal can take back, from a terminal.
#include "cli/Cli.h"
#include "contacts/ExportFields.h"
#include "io/FileIo.h"

#include "model/ProfileTable.h"
#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

namespace {

const Option kDeletedOptions[] = {{"csv", "", "CSV instead of JSON"}};
const Option kUndoOptions[] = {{"slot", "N", "the profile in slot N instead of one by NAME"},
                               {"import", "", "takes the newest import back whole, instead of a profile's change"}};

int deletedCheck(const Streams& io, const Args& args) {
    if (!args.positional.empty()) return usage(io, "deleted takes no NAME");
    return kDone;
}

int deletedRun(Context& ctx, const Args& args) {
    const int loaded = ctx.loadForReading();
    if (loaded != kDone && ctx.workspace.needsPassphrase()) return loaded;
    Expected<std::vector<JournalEntry>> deleted = ctx.workspace.deletedProfiles();
    if (!deleted.ok()) return ctx.fail(deleted.status());
    std::string out;
    if (args.has("csv")) {
        const bool shown = ctx.terminal;
        out = "name,deleted,restorable\r\n";
        for (const JournalEntry& e : *deleted) {
            appendCsvField(out, shownNameOf(e.firstNames, e.lastName), shown);
            out += ",";
            appendCsvField(out, e.time, shown);
            out.append(e.before.empty() ? ",no\r\n" : ",yes\r\n");
        }
    } else {
        out = "[";
        for (const JournalEntry& e : *deleted) {
            out += out.size() > 1 ? ",\n  {" : "\n  {";
            out += "\"name\": " + jsonString(shownNameOf(e.firstNames, e.lastName)) +
                   ", \"deleted\": " + jsonString(e.time) +
                   ", \"restorable\": " + (e.before.empty() ? "false}" : "true}");
        }
        out += out.size() > 1 ? "\n]\n" : "]\n";
    }
    ctx.out << out;
    return loaded;
}

int restoreCheck(const Streams& io, const Args& args) {
    if (args.positional.size() != 1) return usage(io, "expected NAME");
    return kDone;
}

int restoreRun(Context& ctx, const Args& args) {
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    Expected<std::vector<JournalEntry>> deleted = ctx.workspace.deletedProfiles();
    if (!deleted.ok()) return ctx.fail(deleted.status());
    // The newest deletion of that name: a name deleted twice comes back as it was last.
    const std::string& name = args.positional[0];
    const JournalEntry* found = nullptr;
    std::vector<std::string> shown;
    shown.reserve(deleted->size());
    for (const JournalEntry& e : *deleted) {
        shown.push_back(shownNameOf(e.firstNames, e.lastName));
        if (!found && shown.back() == name) found = &e;
    }
    if (!found)
        return ctx.fail(Status::failure(Fault::NotFound, "no deleted profile named \"" + printable(name) + "\"" +
                                                             didYouMean(name, shown) +
                                                             " ('quillmark-cli deleted' lists them)"));
    ChangeResult restored = ctx.workspace.restoreProfile(found->id);
    if (!restored.refused.ok())
        return ctx.fail(Status::failure(restored.refused.kind(),
                                        "\"" + printable(name) + "\" is not restored: " + restored.refused.message()));
    const int saved = ctx.report(restored.saved);
    // Taking an import back removes the photographs it wrote: the profile comes back without its picture.
    const ProfileRecord back = ctx.workspace.currentProfile();
    const std::string photo = displayUtf8(textOf(back.photoPath));
    if (saved == kDone && !photo.empty() && photo != kNotAvailable && !fileExists(photo))
        ctx.err << "its photograph " << printable(photo) << " is no longer there\n";
    return saved;
}

int undoCheck(const Streams& io, const Args& args) {
    if (!args.has("import")) return checkProfileArgs(io, args);
    if (!args.positional.empty() || args.has("slot")) return usage(io, "undo --import takes no NAME nor --slot");
    return kDone;
}

// The newest import, taken back whole: what it was is told first, so that a person knows what went.
int undoImport(Context& ctx) {
    ImportSummary taken;
    ChangeResult undone = ctx.workspace.undoImport(&taken);
    if (!undone.refused.ok()) return ctx.fail(undone.refused);
    const int saved = ctx.report(undone.saved);
    if (saved != kDone) return saved;
    ctx.err << "took back the import of " << taken.time << ": the profiles it added deleted (" << taken.added
            << "; 'quillmark-cli deleted' lists them), those it updated put back (" << taken.updated << ")\n";
    for (const std::string& left : taken.photosLeft)
        ctx.error("a photograph it wrote could not be removed: " + printable(left));
    return taken.photosLeft.empty() ? kDone : exitCodeFor(Fault::WriteFailed);
}

int undoRun(Context& ctx, const Args& args) {
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    if (args.has("import")) return undoImport(ctx);
    Expected<std::int32_t> slot = findProfile(ctx.workspace, args);
    if (!slot.ok()) return ctx.fail(slot.status());
    ctx.workspace.select(*slot);
    ChangeResult undone = ctx.workspace.undoLastChange();
    if (!undone.refused.ok()) return ctx.fail(undone.refused);
    return ctx.report(undone.saved);
}

} // namespace

extern const Command kDeletedCommand = {
    "deleted",
    "deleted",
    "lists the deleted profiles the journal can restore",
    "Prints the profiles deleted, newest deletion first: one object per deletion with \"name\", \"deleted\" (the "
    "local time, ISO 8601 with the UTC offset) and \"restorable\" (false for a profile deleted before the journal kept "
    "deleted profiles whole). --csv prints the same as CSV with a header row.\n",
    kDeletedOptions,
    neverWrites,
    deletedCheck,
    deletedRun};

extern const Command kRestoreCommand = {
    "restore",
    "restore NAME",
    "brings a deleted profile back, then saves",
    "Brings the profile of this name that was deleted last back whole (its facts, its counters and its journal) "
    "into the first free slot, and saves. Refused when a profile of that name is there, or the table is full. The "
    "restore is an entry of the profile's journal.\n",
    {},
    alwaysWrites,
    restoreCheck,
    restoreRun};

extern const Command kUndoCommand = {
    "undo",
    "undo NAME | undo --slot N | undo --import",
    "takes back the profile's newest change, or the newest import, then saves",
    "Takes back the newest change of the profile that is not yet taken back, as the journal window's Undo does: a "
    "score, a Reset (its counts come back on top of what was scored since), an edit (the old values come back), an "
    "add or a restore (the profile is deleted, and can be restored). The undo is an entry of the journal; nothing of "
    "the history is removed.\n"
    "--import takes the newest import that is not taken back whole: the profiles it added are deleted (restore "
    "brings one back), the facts it changed are put back, the photographs it wrote are removed. It is refused, "
    "with nothing changed, when a profile of it changed since (a note aside): those profiles are named.\n",
    kUndoOptions,
    alwaysWrites,
    undoCheck,
    undoRun};

} // namespace qm::cli
