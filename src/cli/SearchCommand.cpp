// SPDX-License-Identifier: GPL-3.0-or-later
// search: the profiles' facts and the journal's entries that hold every word of a query.
#include "cli/Cli.h"
#include "contacts/ExportFields.h"

#include "model/SearchText.h"
#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

namespace {

const Option kSearchOptions[] = {
    {"json", "", "a JSON array of objects instead of lines"},
    {"all", "", "the histories of deleted profiles too, marked"},
    {"limit", "N", "at most N hits (from 1)"},
};

std::optional<std::int32_t> limitOf(const Args& args) {
    if (!args.has("limit")) return 0;
    std::optional<std::int32_t> n = parseStrictInt(args.value("limit"));
    if (!n || *n < 1) return std::nullopt;
    return n;
}

std::string queryOf(const Args& args) {
    std::string query;
    for (const std::string& word : args.positional)
        query.append(query.empty() ? "" : " ").append(word);
    return query;
}

int check(const Streams& io, const Args& args) {
    if (args.positional.empty()) return usage(io, "expected QUERY: the words to find");
    if (!limitOf(args)) return usage(io, "--limit takes a whole number from 1");
    // The query's own faults (no word in it, too long) are told before anything is read.
    if (Expected<search::Query> query = search::parseQuery(displayUtf8(queryOf(args)));
        !query.ok()) // as the search reads it
        return usage(io, query.message());
    return kDone;
}

int run(Context& ctx, const Args& args) {
    const int loaded = ctx.loadForReading();
    if (loaded != kDone && ctx.workspace.needsPassphrase()) return loaded;
    SearchOptions options;
    options.all = args.has("all");
    options.limit = static_cast<std::size_t>(*limitOf(args));
    // Shown from the search's start, so that an index made in more than a second says so.
    Progress progress(ctx, "indexing the journal for search: entry", 0);
    options.progress = [&progress](std::int64_t done, std::int64_t) { progress.step(static_cast<std::size_t>(done)); };
    Expected<std::vector<SearchHit>> hits = ctx.workspace.search(queryOf(args), options);
    progress.finish();
    if (!hits.ok()) {
        // Nothing found is 1, as grep says it: a journal that could not be searched (busy too) is not that.
        const int code = ctx.fail(hits.status());
        return code == kUsage ? code : kUnreadable;
    }
    std::string out;
    if (args.has("json")) {
        out = "[";
        for (const SearchHit& hit : *hits) {
            out += out.size() > 1 ? ",\n  {" : "\n  {";
            out += "\"name\": " + jsonString(displayNameOf(hit.firstNames, hit.lastName)) +
                   ", \"slot\": " + (hit.slot < 0 ? std::string("null") : std::to_string(hit.slot)) +
                   ", \"time\": " + (hit.entry == 0 ? std::string("null") : jsonString(hit.time)) +
                   ", \"kind\": " + jsonString(hit.kind) + ", \"what\": " + jsonString(hit.what) +
                   ", \"snippet\": " + jsonString(hit.snippet) +
                   ", \"entry\": " + (hit.entry == 0 ? std::string("null") : std::to_string(hit.entry)) +
                   ", \"deleted\": " + (hit.deleted ? "true}" : "false}");
        }
        out += out.size() > 1 ? "\n]\n" : "]\n";
    } else {
        // A deleted profile's name is marked, so that a line never passes for one of the table's.
        for (const SearchHit& hit : *hits)
            out += printable(displayNameOf(hit.firstNames, hit.lastName)) + (hit.deleted ? " (deleted)" : "") + "\t" +
                   (hit.entry == 0 ? std::string("-") : printable(hit.time)) + "\t" + printable(hit.what) + "\t" +
                   printable(hit.snippet) + "\n";
    }
    ctx.out << out;
    if (loaded != kDone) return loaded;
    return hits->empty() ? kRefused : kDone;
}

} // namespace

extern const Command kSearchCommand = {
    "search",
    "search QUERY...",
    "finds the facts and journal entries that hold every word",
    "Prints the profiles whose facts hold every word of the query (names, places, nationality, work, education, "
    "goals, the photograph's name), a line for each fact that holds one, then the journal entries whose words or "
    "note hold every word, newest first. Each line is the name, a tab, the entry's time (\"-\" for a fact), a tab, "
    "the field or the entry's words as the journal window shows them, a tab, and the matching text around its first "
    "match. Case and accents do not matter (cafe finds caf\xC3\xA9, strasse finds Stra\xC3\x9F"
    "e); a word ending in * is a prefix (marath*); \"text in quotes\" is a phrase, its words in order; Chinese, "
    "Japanese and Korean text is found anywhere in a longer run (\xE4\xB8\x9C\xE4\xBA\xAC). --json prints an array "
    "of objects with name, slot, time (null for a fact), kind (fact, or the entry's kind), what, snippet, entry "
    "(the entry's id, or null) and deleted. Without --all only the profiles in the database are searched; with it "
    "the histories of deleted profiles too, their names marked \"(deleted)\". Exits 0 when something was found, 1 "
    "when nothing was, 2 for a query with no word in it, 3 when the database or the journal could not be read. "
    "The journal's index is made at the first search; a sealed database's is kept in memory only.\n",
    kSearchOptions,
    neverWrites,
    check,
    run};

} // namespace qm::cli
