// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "cli/ExportFields.h"
#include "cli/Platform.h"
#include "model/TextUtil.h"
#include "workspace/Messages.h"

#include "cli/ProfileJson.h"
#include "cli/ProfileJsonSource.h"
#include "io/Cores.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>

namespace qm::cli {

namespace {

// How much input an import reads at most: 64 KiB a profile the table can hold, at least 64 MiB, at most
// 1 GiB.
std::size_t importLimit(std::int32_t capacity) {
    const std::size_t perProfile = std::size_t(64) << 10;
    return std::clamp(static_cast<std::size_t>(std::max(capacity, 0)) * perProfile, std::size_t(64) << 20,
                      std::size_t(1) << 30);
}

// Import takes the database's lock itself, once its input is read and checked.
bool readsFirst(const Args&) {
    return false;
}

int check(const Streams& io, const Args& args) {
    return args.positional.size() == 1 ? kDone : usage(io, "import needs one FILE (- for standard input)");
}

int run(Context& ctx, const Args& args) {
    const std::string& name = args.positional[0];
    // Read as bytes, whatever it is: a file, a pipe (<(...)), standard input.
    std::FILE* in = name == "-" ? stdin : openForReading(name);
    if (!in) {
        ctx.error("cannot read " + printable(name) + ": " + std::strerror(errno));
        return kRefused;
    }
    // Read whole before the database's lock is taken (a slow pipe never holds it), and bounded: an
    // export of a full table is far smaller than 64 KiB a profile.
    const std::size_t limit = importLimit(ctx.workspace.table().capacity());
    // A file's size is known: read into room made once. The room is not filled first: for an export of a
    // full table, zeroing it and then copying over it took longer than reading it.
    std::size_t room = std::size_t(1) << 20;
    if (std::fseek(in, 0, SEEK_END) == 0) {
        const long size = std::ftell(in);
        if (size > 0) room = std::min(static_cast<std::size_t>(size), limit) + 1;
        std::rewind(in);
    }
    std::unique_ptr<char[]> text = std::make_unique_for_overwrite<char[]>(room);
    std::size_t length = 0;
    // Read straight into the text, in steps of 1 MiB, one byte past the limit at most; a pipe's text that
    // outgrows its room is moved to twice the room.
    bool tooLarge = false;
    for (;;) {
        if (length == room) {
            const std::size_t larger = std::min(room * 2, limit + 1);
            std::unique_ptr<char[]> moved = std::make_unique_for_overwrite<char[]>(larger);
            std::memcpy(moved.get(), text.get(), length);
            text = std::move(moved);
            room = larger;
        }
        const std::size_t want = std::min<std::size_t>(std::size_t(1) << 20, room - length);
        const std::size_t n = std::fread(text.get() + length, 1, want, in);
        length += n;
        if (length > limit) {
            tooLarge = true;
            break;
        }
        if (n < want) break;
    }
    const bool failed = !tooLarge && std::ferror(in) != 0;
    const int error = errno;
    if (in != stdin) std::fclose(in);
    if (failed) {
        ctx.error("cannot read " + printable(name) + ": " + std::strerror(error));
        return kRefused;
    }
    if (tooLarge) {
        ctx.error(printable(name) + " is larger than an export of " + std::to_string(ctx.workspace.table().capacity()) +
                  " profiles can be (" + std::to_string(limit >> 20) + " MiB): nothing was imported");
        return kUsage;
    }
    const std::string_view bytes(text.get(), length);
    ProfileJsonReader reader(bytes);
    const std::string source = printable(name == "-" ? "standard input" : name);
    // A text that is no JSON array is told as such before any other refusal, and nothing is saved for it. It is
    // read whole once: the reading of the profiles takes the same texts, so the whole text is checked on its
    // own only on the way to a refusal (or when it does not even start as an array).
    auto notAnArray = [&]() -> std::optional<int> {
        Status array = reader.checkArray();
        if (array.ok()) return std::nullopt;
        ctx.error(source + " is not a JSON array of profiles: " + array.message());
        return kUsage;
    };
    if (!reader.startsAsArray())
        if (std::optional<int> refused = notAnArray()) return *refused;
    if (Status locked = lockForWriting(ctx.workspace); !locked.ok()) {
        if (std::optional<int> refused = notAnArray()) return *refused;
        return ctx.fail(locked);
    }
    if (int loaded = ctx.loadForChange(); loaded != kDone) {
        if (std::optional<int> refused = notAnArray()) return *refused;
        return loaded;
    }
    // Every profile is added as add adds it, in one pass; the first that add refuses refuses the whole import:
    // nothing is saved then, and the table in memory goes with this process. What was changed to fit is told
    // only for an import that is taken.
    int code = kDone;
    int added = 0, changed = 0;
    Progress progress(ctx, "imported", 0);
    std::vector<std::string> told;           // the values changed to fit, told once the import is taken
    std::vector<std::uint32_t> recordInSlot; // slot -> its record's number in the file (0: not from this file)
    // Read ahead on the other core only where that pays: a large text, and a core to spare.
    ProfileJsonSource profiles(reader, bytes.size() >= (std::size_t(1) << 20) && secondCoreFree());
    std::size_t records = 0;
    for (;;) {
        Expected<const ProfileJsonSource::Item*> more = profiles.next();
        if (!more.ok()) {
            progress.finish();
            if (std::optional<int> refused = notAnArray()) return *refused;
            return ctx.fail(more.status()); // checkArray() takes what next() takes: never expected
        }
        if (!*more) break;
        const ProfileRecord& r = (*more)->record;
        const std::vector<std::string>& changes = (*more)->changes;
        progress.step(++records);
        Expected<std::int32_t> result = ctx.workspace.addProfile((*more)->ready);
        if (!result.ok()) {
            const Status& refused = result.status();
            std::size_t earlier = 0;
            if (refused.kind() == Fault::Duplicate) {
                const std::optional<std::int32_t> slot =
                    findByNames(ctx.workspace.table(), textOf(r.firstNames), textOf(r.lastName));
                if (slot && static_cast<std::size_t>(*slot) < recordInSlot.size())
                    earlier = recordInSlot[static_cast<std::size_t>(*slot)];
            }
            std::string why;
            if (refused.kind() == Fault::Invalid)
                why = refused.message();
            else if (refused.kind() == Fault::Duplicate)
                why = std::string(kHaltCaption) + ": " + std::string(kDuplicateNameMessage);
            else if (refused.kind() == Fault::Full)
                why = std::string(kErrorCaption) + ": " + std::string(kTableFullMessage);
            else
                return ctx.fail(refused); // add refuses for these reasons only: never expected
            progress.finish();
            if (std::optional<int> notJson = notAnArray()) return *notJson;
            if (earlier > 0) why += " (record " + std::to_string(earlier) + " has this name too)";
            const std::string named =
                refused.kind() == Fault::Invalid ? std::string() : " (" + printable(shownNameOf(r)) + ")";
            ctx.error("record " + std::to_string(records) + named + ": " + why);
            ctx.err << "imported none of the profiles: nothing was changed\n";
            // Empty names are refused as add refuses them; the rest by their kind.
            return refused.kind() == Fault::Invalid ? kRefused : exitCodeFor(refused.kind());
        }
        const auto slot = static_cast<std::size_t>(*result);
        if (slot >= recordInSlot.size()) recordInSlot.resize(slot + 1, 0);
        recordInSlot[slot] = static_cast<std::uint32_t>(records);
        ++added;
        for (const std::string& change : changes)
            told.push_back(printable(shownNameOf(r)) + ": " + change);
        if (!changes.empty()) {
            ++changed;
            code = kRefused; // imported, but not exactly as given
        }
    }
    progress.finish();
    for (const std::string& line : told)
        ctx.error(line);
    bool written = false;
    int saved = ctx.save(&written);
    if (!written) { // the save is whole or not made: nothing of this import is stored
        ctx.err << "imported none of " << records << " profiles: the database was not saved\n";
        return saved;
    }
    ctx.err << "imported " << added << " of " << records << " profiles";
    if (changed > 0) ctx.err << "; " << changed << " of them with values changed to fit (see above)";
    ctx.err << "\n";
    return saved != kDone ? saved : code;
}

} // namespace

extern const Command kImportCommand = {
    "import",
    "import FILE | import -",
    "adds the profiles of a JSON export, all or none, then saves",
    "Reads a JSON array in the export form (slot ignored) and adds each profile as the Add Profile dialog does, "
    "then saves once. Each profile is checked first as add checks it: an empty first or last name, a name "
    "already present or twice in the file, or more profiles than free slots refuses the whole import, with "
    "the record's number (from 1, in the file's order) and why; nothing is changed then. FILE - reads "
    "standard input.\n",
    {},
    readsFirst,
    check,
    run};

} // namespace qm::cli
