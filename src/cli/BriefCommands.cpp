// SPDX-License-Identifier: GPL-3.0-or-later
// brief and due: before a meeting, what to read and whom to see.
#include "cli/BriefPdf.h"
#include "cli/Cli.h"
#include "contacts/ExportFields.h"
#include "model/TextUtil.h"

#include <cstdio>
#include <ostream>

namespace qm::cli {

namespace {

const Option kBriefOptions[] = {{"slot", "N", "the profile in slot N instead of one by NAME"},
                                {"meetings", "K", "the last K meetings (from 1; 3 unless told)"},
                                {"pdf", "FILE", "write the brief's page as a PDF file instead of printing it"}};
const Option kDueOptions[] = {{"days", "N", "due once the last meeting is more than N days ago (30 unless told)"},
                              {"json", "", "a JSON array of objects instead of lines"}};

// These defaults apply only when the option is absent, and they match the numbers the options'
// help text gives.
constexpr int kDefaultMeetings = 3;
constexpr std::int32_t kDefaultDays = 30;

// Returns nullopt for text parseStrictInt rejects or for a value below 1. For example, "--meetings
// 0" is refused, and no option gives 3.
std::optional<std::int32_t> meetingsOf(const Args& args) {
    if (!args.has("meetings")) return kDefaultMeetings;
    std::optional<std::int32_t> k = parseStrictInt(args.value("meetings"));
    if (!k || *k < 1) return std::nullopt;
    return k;
}

// Unlike meetings, zero is allowed here, so "--days 0" makes everyone met before today due; "-1"
// is refused.
std::optional<std::int32_t> daysOf(const Args& args) {
    if (!args.has("days")) return kDefaultDays;
    std::optional<std::int32_t> n = parseStrictInt(args.value("days"));
    if (!n || *n < 0) return std::nullopt;
    return n;
}

// Checks the option values up front, so briefRun can dereference meetingsOf without testing it.
int briefCheck(const Streams& io, const Args& args) {
    if (!meetingsOf(args)) return usage(io, "--meetings takes a whole number from 1");
    if (args.has("pdf") && args.value("pdf").empty()) return usage(io, "--pdf needs a FILE");
    return checkProfileArgs(io, args);
}

// A load that stops for want of a passphrase ends the command. Any other incomplete load still
// lets the brief be made from what was read, and the load's code becomes the exit code even when
// the output succeeds.
int briefRun(Context& ctx, const Args& args) {
    const int loaded = ctx.loadForReading();
    if (loaded != kDone && ctx.workspace.needsPassphrase()) return loaded;
    Expected<std::int32_t> slot = findProfile(ctx.workspace, args);
    if (!slot.ok()) {
        // The lookup's failure is reported, but an incomplete load's code wins over the lookup's
        // code.
        const int code = ctx.fail(slot.status());
        return loaded != kDone ? loaded : code;
    }
    Expected<Brief> brief = ctx.workspace.brief(*slot, *meetingsOf(args));
    if (!brief.ok()) return ctx.fail(brief.status());
    if (args.has("pdf")) {
        const std::string& file = args.value("pdf");
        if (Status written = writeBriefPdf(*brief, file, ctx.workspace.databaseName()); !written.ok())
            return ctx.fail(written);
        ctx.err << "wrote the brief of " << printable(shownNameOf(brief->firstNames, brief->lastName)) << " to "
                << printable(file) << "\n";
        return loaded;
    }
    // Sections are separated by one blank line, and an empty heading prints no line. For example,
    // two sections give "H1\nl1\n\nH2\nl2\n".
    std::string out;
    for (const BriefSection& section : briefSections(*brief)) {
        if (!out.empty()) out += "\n";
        if (!section.heading.empty()) out += printable(section.heading) + "\n";
        for (const std::string& line : section.lines)
            out += printable(line) + "\n";
    }
    ctx.out << out;
    return loaded;
}

int dueCheck(const Streams& io, const Args& args) {
    if (!daysOf(args)) return usage(io, "--days takes a whole number from 0");
    return noArguments(io, args);
}

// Zero-pads each part: year 2026, month 11, day 2 gives "2026-11-02".
std::string isoDate(const ProfileDate& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(d.year), static_cast<int>(d.month),
                  static_cast<int>(d.day));
    return text;
}

// Like briefRun, it reads despite an incomplete load unless a passphrase is needed, and it returns
// the load's code.
int dueRun(Context& ctx, const Args& args) {
    const int loaded = ctx.loadForReading();
    if (loaded != kDone && ctx.workspace.needsPassphrase()) return loaded;
    Expected<std::vector<DueProfile>> due = ctx.workspace.due(*daysOf(args));
    if (!due.ok()) return ctx.fail(due.status());
    std::string out;
    if (args.has("json")) {
        out = "[";
        for (const DueProfile& p : *due) {
            // out starts as "[", so a size of 1 means no object has been written yet. Only later
            // objects are preceded by a comma.
            out += out.size() > 1 ? ",\n  {" : "\n  {";
            out += "\"name\": " + jsonString(shownNameOf(p.firstNames, p.lastName)) +
                   ", \"slot\": " + std::to_string(p.slot) +
                   ", \"last\": " + (p.last ? jsonString(isoDate(*p.last)) : std::string("null")) +
                   ", \"days\": " + (p.days ? std::to_string(*p.days) : std::string("null")) + "}";
        }
        // No profiles give "[]\n". Otherwise the closing bracket goes on its own line after the
        // last object.
        out += out.size() > 1 ? "\n]\n" : "]\n";
    } else {
        for (const DueProfile& p : *due) {
            out += printable(shownNameOf(p.firstNames, p.lastName)) + " (slot " + std::to_string(p.slot) + "): ";
            // Whenever days is set, this line form also dereferences last, so it relies on the two
            // being set together. Only a count of exactly 1 takes the singular "day".
            out += p.days ? "last met " + std::to_string(*p.days) + (*p.days == 1 ? " day ago" : " days ago") + " (" +
                                isoDate(*p.last) + ")\n"
                          : "never met\n";
        }
    }
    ctx.out << out;
    return loaded;
}

} // namespace

// neverWrites marks both commands as read-only, unlike add's alwaysWrites.
extern const Command kBriefCommand = {
    "brief",
    "brief NAME | brief --slot N [--meetings K] [--pdf FILE]",
    "what to read before meeting someone",
    "Prints the profile's brief: the names, age, current location and work, and how long ago you last met; how "
    "each dimension leans, the strongest first; the last K meetings, newest first, each with its notes, the "
    "counters that moved that day and the facts that changed; and the goals. A meeting is a day on which the "
    "profile got a score, a Reset, an edit or a note, by the local date its journal entries were stamped with. A "
    "profile the journal knows nothing of says \"No history\". With --pdf the brief is written as one page in "
    "FILE instead.\n",
    kBriefOptions,
    neverWrites,
    briefCheck,
    briefRun};

extern const Command kDueCommand = {
    "due",
    "due [--days N] [--json]",
    "the profiles not met for more than N days, and those never met",
    "Prints the profiles whose last meeting (a day with a score, a Reset, an edit or a note) is more than N days "
    "ago, the longest ago first, as \"NAME (slot S): last met D days ago (DATE)\"; then those never met, in slot "
    "order, as \"NAME (slot S): never met\". A profile met exactly N days ago is not yet due. --json prints an "
    "array of objects with name, slot, last (the date of the last meeting, \"2026-11-02\", or null) and days "
    "(or null).\n",
    kDueOptions,
    neverWrites,
    dueCheck,
    dueRun};

} // namespace qm::cli
