// SPDX-License-Identifier: GPL-3.0-or-later
// journal, note and score: the observation journal from a terminal, for scripts.
#include "cli/Cli.h"
#include "contacts/ExportFields.h"

#include "journal/JournalLabel.h"
#include "model/SheetText.h"
#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

namespace {

const Option kSlotOption[] = {{"slot", "N", "the profile in slot N instead of one by NAME"}};
const Option kJournalOptions[] = {{"slot", "N", "the profile in slot N instead of one by NAME"},
                                  {"csv", "", "CSV instead of JSON"}};

// NAME VALUE or --slot N VALUE: the profile's arguments and one more.
int checkProfileAndValue(const Streams& io, const Args& args, std::string_view valueName) {
    const std::size_t expected = args.has("slot") ? 1 : 2;
    if (args.positional.size() != expected)
        return usage(io, "expected NAME " + std::string(valueName) + " or --slot N " + std::string(valueName));
    Args profile = args;
    profile.positional.pop_back();
    return checkProfileArgs(io, profile);
}

// Selects the profile the arguments name (the last positional argument is the command's own value).
Expected<std::int32_t> selectProfile(Context& ctx, const Args& args, bool withValue) {
    Args profile = args;
    if (withValue) profile.positional.pop_back();
    Expected<std::int32_t> slot = findProfile(ctx.workspace, profile);
    if (slot.ok()) ctx.workspace.select(*slot);
    return slot;
}

int journalCheck(const Streams& io, const Args& args) {
    return checkProfileArgs(io, args);
}

int journalRun(Context& ctx, const Args& args) {
    const int loaded = ctx.loadForReading();
    if (loaded != kDone && ctx.workspace.needsPassphrase()) return loaded;
    Expected<std::int32_t> slot = selectProfile(ctx, args, false);
    if (!slot.ok()) return ctx.fail(slot.status());
    Expected<std::vector<JournalEntry>> entries = ctx.workspace.journalOfCurrent();
    if (!entries.ok()) return ctx.fail(entries.status());
    // The words the journal window gives each entry, after its fields for scripts.
    const std::vector<std::string> labels = entryLabels(*entries);
    std::string out;
    if (args.has("csv")) {
        // A damaged entry's fields are printed as they are stored, its kind as "damaged". Each text as stored
        // (CSV has no escapes), but on a terminal as `printable` shows it.
        const bool shown = ctx.terminal;
        out = "time,kind,what,before,after,note,label\r\n";
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const JournalEntry& e = (*entries)[i];
            appendCsvField(out, e.time, shown);
            out.append(",").append(e.damaged ? std::string_view("damaged") : kindName(e.kind)).append(",");
            appendCsvField(out, e.what, shown);
            out += ",";
            appendCsvField(out, e.before, shown);
            out += ",";
            appendCsvField(out, e.after, shown);
            out += ",";
            appendCsvField(out, e.note, shown);
            out += ",";
            appendCsvField(out, labels[i], shown);
            out += "\r\n";
        }
    } else {
        out = "[";
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const JournalEntry& e = (*entries)[i];
            out += out.size() > 1 ? ",\n  {" : "\n  {";
            out += "\"time\": " + jsonString(e.time) + ", \"kind\": " + jsonString(kindName(e.kind)) +
                   ", \"what\": " + jsonString(e.what) + ", \"before\": " + jsonString(e.before) +
                   ", \"after\": " + jsonString(e.after) + ", \"note\": " + jsonString(e.note) +
                   ", \"label\": " + jsonString(labels[i]) + (e.damaged ? ", \"damaged\": true}" : "}");
        }
        out += out.size() > 1 ? "\n]\n" : "]\n";
    }
    ctx.out << out;
    return loaded;
}

int noteCheck(const Streams& io, const Args& args) {
    return checkProfileAndValue(io, args, "TEXT");
}

int noteRun(Context& ctx, const Args& args) {
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    Expected<std::int32_t> slot = selectProfile(ctx, args, true);
    if (!slot.ok()) return ctx.fail(slot.status());
    if (Status noted = ctx.workspace.addNote(args.positional.back()); !noted.ok()) {
        if (noted.kind() == Fault::Invalid || noted.kind() == Fault::NotFound) return ctx.fail(noted);
        ctx.error(printable(noted.message())); // a journal that cannot be written fails the command as a save does
        return kUnreadable;
    }
    return kDone;
}

// The counter a name names, as `export` names them ("optionsScore").
const FieldInfo* counterNamed(std::string_view name) {
    for (const FieldInfo& f : kFileFields)
        if (f.kind == FieldKind::Number && f.name == name && f.name.ends_with("Score")) return &f;
    return nullptr;
}

// The counters in the order of the scoring window, each with the label the window gives it.
std::vector<ArgumentWord> scoreCounters() {
    std::vector<ArgumentWord> words;
    auto add = [&words](std::int32_t ProfileRecord::*counter) {
        const std::string_view name = fieldOf(counter).name;
        words.push_back({std::string(name), counterLabel(name)});
    };
    for (const MetaDimension& d : kMetaDimensions) {
        add(d.firstCounter);
        add(d.secondCounter);
    }
    for (const SensoryCounter& c : kSensoryCounters)
        add(c.counter);
    return words;
}

int scoreCheck(const Streams& io, const Args& args) {
    if (int checked = checkProfileAndValue(io, args, "COUNTER"); checked != kDone) return checked;
    if (!counterNamed(args.positional.back()))
        return usage(io, "unknown counter \"" + printable(args.positional.back()) +
                             "\" (the counters are named as export names them: optionsScore, awayScore, ...; "
                             "'quillmark-cli help score' lists them)");
    return kDone;
}

int scoreRun(Context& ctx, const Args& args) {
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    Expected<std::int32_t> slot = selectProfile(ctx, args, true);
    if (!slot.ok()) return ctx.fail(slot.status());
    const FieldInfo& counter = *counterNamed(args.positional.back());
    for (const MetaDimension& d : kMetaDimensions)
        for (auto member : {d.firstCounter, d.secondCounter})
            if (&fieldOf(member) == &counter) ctx.workspace.score(member);
    for (const SensoryCounter& s : kSensoryCounters)
        if (&fieldOf(s.counter) == &counter) ctx.workspace.score(s.counter);
    ctx.workspace.stampMaintained(today()); // as the program does when its scoring window closes
    return ctx.save();
}

bool writesProfile(const Args&) {
    return true;
}

} // namespace

extern const Command kJournalCommand = {
    "journal",
    "journal NAME | journal --slot N",
    "the profile's observation journal",
    "Prints the profile's journal, newest first: one object per entry with \"time\" (local, ISO 8601 with the UTC "
    "offset), \"kind\" (added, edited, scored, reset, undone, note, deleted, restored), \"what\" (the counter or "
    "field, as "
    "export names it), "
    "\"before\", \"after\" (a deletion's \"before\" is the profile's record as the database stores it, which "
    "restore brings back), \"note\" (whole, as stored) and \"label\" (the words the Profile Journal window shows "
    "after "
    "the time, in the labels of the sheet and the scoring window: \"Goal Pattern: Towards Pleasure 66 \xE2\x86\x92 "
    "67\", "
    "\"Reset Sensory Statistics\", \"Current Location: London \xE2\x86\x92 Leeds\", \"Added\"; each entry of a Reset "
    "names "
    "its group); an entry whose stored fields are not as the journal writes them also has "
    "\"damaged\": true (in CSV its kind is \"damaged\"). --csv prints the same as CSV with a header row (label is the "
    "last column), each text "
    "exactly as stored, except on a terminal, where control characters are shown escaped (\\x1B). A sealed database's "
    "journal is sealed with it: the passphrase opens both.\n",
    kJournalOptions,
    neverWrites,
    journalCheck,
    journalRun};

extern const Command kNoteCommand = {
    "note",
    "note NAME TEXT | note --slot N TEXT",
    "adds a note to the profile's journal",
    "Adds a dated note on its own to the profile's journal. The database is not changed.\n",
    kSlotOption,
    writesProfile,
    noteCheck,
    noteRun};

extern const Command kScoreCommand = {
    "score",
    "score NAME COUNTER | score --slot N COUNTER",
    "scores one observation, then saves",
    "Adds one to the profile's counter (named as export names it; the list below gives each with its label in the "
    "scoring window), "
    "stamps the profile as maintained today, saves, and notes the score in the journal.\n",
    kSlotOption,
    writesProfile,
    scoreCheck,
    scoreRun,
    nullptr,
    "COUNTER",
    scoreCounters};

} // namespace qm::cli
