// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "contacts/ExportFields.h"
#include "cli/Photo.h"
#include "cli/Platform.h"
#include "model/TextUtil.h"
#include "workspace/Messages.h"

#include "contacts/ProfileJson.h"
#include "cli/ProfileJsonSource.h"
#include "contacts/ContactsCsv.h"
#include "contacts/ImportFormat.h"
#include "contacts/VCard.h"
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

const Option kImportOptions[] = {
    {"format", "FORMAT", "json, vcard or csv, rather than as the file's content shows"},
    {"dry-run", "", "prints what each card would do, and changes nothing"},
    {"update", "", "a card of a profile already here brings its facts that differ, rather than being skipped"},
};

// Import takes the database's lock itself, once its input is read and checked.
bool readsFirst(const Args&) {
    return false;
}

int check(const Streams& io, const Args& args) {
    if (args.positional.size() != 1) return usage(io, "import needs one FILE (- for standard input)");
    if (args.has("format") && args.value("format") != "json" && args.value("format") != "vcard" &&
        args.value("format") != "csv")
        return usage(io, "--format is json, vcard or csv");
    if (args.has("update") && args.has("format") && args.value("format") == "json")
        return usage(io, "--update is for vCard and CSV files: a JSON export is imported all or none");
    return kDone;
}

std::string cardsOf(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " card" : " cards");
}

// One card's line of a plan: "add: Ann Lee (card 1 (line 1))", "skip: Bob Roe (row 3): already here as Bob Roe",
// "update: ...: Work: Acme → Globex; Location: ...", then what was told of it, indented.
void printPlan(Context& ctx, const ImportPlan& plan) {
    std::string out;
    for (const CardPlan& c : plan.cards) {
        out += std::string(actionName(c.action)) + ": " + printable(c.name) + " (" + printable(c.where) + ")";
        if (!c.why.empty()) out += ": " + printable(c.why);
        for (std::size_t i = 0; i < c.changes.size(); ++i)
            out += (i == 0 ? ": " : "; ") + printable(c.changes[i]);
        out += "\n";
        for (const std::string& told : c.told)
            out += "    " + printable(told) + "\n";
    }
    ctx.out << out;
}

// A vCard file or a contacts CSV: card by card, each added, updated or skipped as the plan says.
int importContacts(Context& ctx, const Args& args, std::string_view bytes, ImportFormat format,
                   const std::string& source) {
    ContactFile file;
    if (format == ImportFormat::VCard) {
        file = readVCards(bytes);
    } else {
        Expected<ContactFile> rows = readContactsCsv(bytes);
        if (!rows.ok()) {
            ctx.error(source + " is not a contacts CSV import reads: " + rows.message() + "; nothing was imported");
            return kRefused;
        }
        file = std::move(*rows);
    }
    for (const std::string& told : file.told)
        ctx.error(source + ": " + printable(told));
    const bool dryRun = args.has("dry-run");
    if (!dryRun)
        if (Status locked = lockForWriting(ctx.workspace); !locked.ok()) return ctx.fail(locked);
    if (int loaded = dryRun ? ctx.loadForReading() : ctx.loadForChange(); loaded != kDone) return loaded;
    ImportOptions options;
    options.update = args.has("update");
    options.photos = [](std::string_view encoded) { return sheetPhotoFileOf(encoded); };
    if (dryRun) {
        Expected<ImportPlan> plan = ctx.workspace.planImport(file, options.update, options.photos);
        if (!plan.ok()) return ctx.fail(plan.status());
        printPlan(ctx, *plan);
        ctx.err << "would import " << cardsOf(plan->cards.size()) << ": " << plan->count(CardAction::Add) << " added, "
                << plan->count(CardAction::Update) << " updated, " << plan->count(CardAction::Skip)
                << " skipped; nothing was changed\n";
        return plan->notAsGiven() ? kRefused : kDone;
    }
    ImportOutcome outcome = ctx.workspace.importCards(file, options);
    if (!outcome.refused.ok()) return ctx.fail(outcome.refused);
    printPlan(ctx, outcome.plan);
    const ImportPlan& plan = outcome.plan;
    if (plan.count(CardAction::Add) + plan.count(CardAction::Update) > 0) {
        bool written = false;
        const int saved = ctx.report(outcome.saved, &written);
        if (!written) {
            ctx.err << "imported none of " << cardsOf(plan.cards.size()) << ": the database was not saved\n";
            return saved;
        }
        if (saved != kDone) return saved;
    }
    ctx.err << "imported " << cardsOf(plan.cards.size()) << ": " << plan.count(CardAction::Add) << " added, "
            << plan.count(CardAction::Update) << " updated, " << plan.count(CardAction::Skip) << " skipped";
    if (plan.count(CardAction::Add) + plan.count(CardAction::Update) > 0)
        ctx.err << " ('quillmark-cli undo --import' takes it back)";
    ctx.err << "\n";
    return plan.notAsGiven() ? kRefused : kDone;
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
    // export of a full table is far smaller than 64 KiB a profile, and a contacts file than 1 MiB a card. The
    // format, and so the bound, is known from the first piece read (or as --format says); a text of no format
    // import reads is read no further.
    const std::int32_t capacity = ctx.workspace.table().capacity();
    std::optional<ImportFormat> format;
    if (args.has("format")) format = importFormatNamed(args.value("format"));
    std::size_t limit = importLimit(capacity, format.value_or(ImportFormat::VCard));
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
        if (!format) {
            format = importFormatOf(std::string_view(text.get(), length));
            if (*format == ImportFormat::Unknown) break;
            limit = importLimit(capacity, *format);
        }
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
    const std::string_view bytes(text.get(), length);
    const std::string source = printable(name == "-" ? "standard input" : name);
    if (tooLarge) {
        const bool json = format == ImportFormat::Json;
        ctx.error(source + " is larger than import reads for a table of " + std::to_string(capacity) + " profiles (" +
                  std::to_string(limit >> 20) + " MiB" +
                  (json ? " for a JSON export" : " for contacts, which may carry photographs") +
                  "): nothing was imported");
        return kUsage;
    }
    if (format == ImportFormat::Unknown) {
        ctx.error(source + " is none of the files import reads (a JSON export of quillmark-cli, a vCard file, or a "
                           "contacts CSV of Google Contacts or Outlook): nothing was imported");
        return kRefused;
    }
    if (format != ImportFormat::Json) return importContacts(ctx, args, bytes, *format, source);
    if (args.has("update"))
        return usage(ctx, "--update is for vCard and CSV files: a JSON export is imported all or none");
    ProfileJsonReader reader(bytes);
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
    const bool dryRun = args.has("dry-run");
    if (Status locked = dryRun ? Status() : lockForWriting(ctx.workspace); !locked.ok()) {
        if (std::optional<int> refused = notAnArray()) return *refused;
        return ctx.fail(locked);
    }
    if (int loaded = dryRun ? ctx.loadForReading() : ctx.loadForChange(); loaded != kDone) {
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
    const std::int64_t batch = ctx.workspace.newImportBatch(); // one change of the journal, taken back as one
    std::string plan;                                          // a dry run's lines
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
        Expected<std::int32_t> result = ctx.workspace.addImported((*more)->ready, batch);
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
        if (dryRun) plan += "add: " + printable(shownNameOf(r)) + " (record " + std::to_string(records) + ")\n";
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
    if (dryRun) {
        ctx.out << plan;
        ctx.err << "would import " << added << " of " << records << " profiles; nothing was changed\n";
        return code;
    }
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
    "import FILE [--format F] [--dry-run] [--update] | import -",
    "adds the people of a JSON export, a vCard file or a contacts CSV, then saves",
    "Reads FILE (- reads standard input) whole, of at most 64 KiB (a JSON export) or 1 MiB (contacts, which may "
    "carry photographs) a profile MaxProfiles allows, at least 64 MiB and at most 1 GiB, and knows its format by "
    "its content (--format json, vcard or csv says it). A file of none of them is refused, exit 1.\n"
    "A JSON export (the form export writes; slot ignored) is a backup coming back: all or none. Each profile is "
    "checked as add checks it: an empty first or last name, a name already present or twice in the file, or more "
    "profiles than free slots refuses the whole import, with the record's number (from 1, in the file's order) "
    "and why; nothing is changed then.\n"
    "A vCard file (2.1, 3.0, 4.0: phones, mail programs) or the contacts CSV of Google Contacts or Outlook is "
    "merged card by card, one line each on standard output: add, update or skip, and why. A card is already here "
    "when its UID was imported before into a profile still here, or its names are a profile's (case and accents "
    "aside): it is skipped, or with --update brings the facts that differ (gender, birthday, current location, "
    "place of birth, work, and a photograph where the profile has none). The names, gender, birthday, the home "
    "city, BIRTHPLACE, ORG and TITLE fill the profile; a photograph is written as a bitmap into images/; "
    "everything else of the card (telephones, e-mail addresses, addresses, notes, ...) is kept whole as the note "
    "of the profile's first journal entry. Texts longer than their field are cut, and told. Exit 1 when a card "
    "was skipped for want of names or room, or brought in otherwise than given.\n"
    "--dry-run prints the same lines and changes nothing. An import is one change of the journal: 'undo --import' "
    "takes the newest back whole.\n",
    kImportOptions,
    readsFirst,
    check,
    run};

} // namespace qm::cli
