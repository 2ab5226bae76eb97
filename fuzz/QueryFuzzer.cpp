// SPDX-License-Identifier: GPL-3.0-or-later
// Oracles for the search's words and queries, which take whatever a person types or a note holds (the input's
// first line is the query, the rest the note; every word of the whole is checked):
//  - every word is folded for good: split again, it is itself alone (the index's tokenizer splits the query's
//    words again, so a word that splits otherwise is looked for as other words than the scan's), it is valid
//    UTF-8 within the length a word is cut to, and its bytes lie within the text, in order;
//  - a query read is words to find, each within those limits, and its FTS5 expression is one SQLite reads;
//  - the index and a plain scan find the same: the bytes as one entry's note, indexed with the program's
//    tokenizer, match the expression exactly when matchesAll says the note holds the query; and the quick look
//    before a text's words are made (mayHold) says no only to a text that does not hold the term;
//  - the snippet of a note is one line of valid UTF-8, taken from the note, and shows the first match whole.
#include "journal/SearchIndex.h"
#include "journal/Sqlite.h"
#include "model/SearchText.h"
#include "model/TextUtil.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using qm::search::kMaxWordBytes;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_query: %s\n", what);
    std::abort();
}

void checkFolded(std::string_view word) {
    if (word.empty() || word.size() > kMaxWordBytes || !qm::isValidUtf8(word)) fail("a word out of form");
    int count = 0;
    qm::search::forEachWord(word, [&](std::string_view again, std::size_t begin, std::size_t end) {
        if (++count > 1 || again != word || begin != 0 || end != word.size()) fail("a folded word splits otherwise");
    });
    if (count != 1) fail("a folded word is no word");
}

// A connection with the program's tokenizer and a table of one note, made once.
sqlite3* index() {
    static qm::sqlite::Connection db;
    static bool made = [] {
        return db.openInMemory().ok() && qm::searchindex::addTokenizer(db).ok() &&
               db.exec("CREATE VIRTUAL TABLE search USING fts5(note, tokenize='quillmark')");
    }();
    if (!made) fail("no index in memory");
    return db.handle();
}

// Whether the index finds the note; nothing when SQLite refuses the expression.
int indexFinds(std::string_view note, const std::string& expression) {
    sqlite3* db = index();
    sqlite3_exec(db, "DELETE FROM search", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO search (rowid, note) VALUES (1, ?)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, note.data(), static_cast<int>(note.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) fail("the note was not indexed");
    sqlite3_finalize(insert);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM search WHERE search MATCH ?", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, expression.data(), static_cast<int>(expression.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(q);
    sqlite3_finalize(q);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "expression %s: %s\n", expression.c_str(), sqlite3_errmsg(db));
        fail("SQLite refused the expression");
    }
    return rc == SQLITE_ROW;
}

void checkSnippet(std::string_view note, const qm::search::Query& query) {
    const std::string snippet = qm::search::snippetOf(note, query);
    if (!qm::isValidUtf8(snippet)) fail("the snippet is not UTF-8");
    if (snippet.find_first_of("\n\r\t\v\f") != std::string::npos) fail("the snippet is not one line");
    // Every control character a blank on both sides (which ones the snippet keeps is the front end's to show);
    // the snippet is the note's line between a "…" where it was cut at its start and one where it was cut at its
    // end, each reading tried, as the note may hold "…" itself.
    const std::string line = qm::oneLine(std::string(note)), blanked = qm::oneLine(snippet);
    const std::vector<qm::search::Word> words = qm::search::wordsOf(note);
    std::size_t first = std::string::npos, last = 0;
    for (const qm::search::Term& term : query.terms)
        if (std::size_t i = qm::search::findTerm(term, words);
            i != std::string::npos && (first == std::string::npos || words[i].begin < first)) {
            first = words[i].begin;
            last = words[i + term.words.size() - 1].end;
        }
    constexpr std::string_view kCut = "\xE2\x80\xA6";
    for (int cut = 0; cut < 4; ++cut) {
        std::string_view shown = blanked;
        if ((cut & 1) && !shown.starts_with(kCut)) continue;
        if ((cut & 2) && !shown.ends_with(kCut)) continue;
        if (cut & 1) shown.remove_prefix(kCut.size());
        if (cut & 2) shown.remove_suffix(kCut.size());
        for (std::size_t at = line.find(shown); at != std::string::npos; at = line.find(shown, at + 1))
            if (first == std::string::npos || (at <= first && last <= at + shown.size())) return;
    }
    fail("the snippet is not the note's, or does not show its first match");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::size_t previousEnd = 0;
    qm::search::forEachWord(bytes, [&](std::string_view folded, std::size_t begin, std::size_t end) {
        if (begin < previousEnd || begin >= end || end > bytes.size()) fail("a word's bytes are not within the text");
        previousEnd = end;
        checkFolded(folded);
    });

    // The first line is the query, the rest the note (all of it when there is one line), so that the two differ
    // and the index and the scan are asked about texts that do not hold the query as well as ones that do.
    const std::size_t cut = bytes.find('\n');
    const std::string_view typed = bytes.substr(0, cut), stored = cut == bytes.npos ? bytes : bytes.substr(cut + 1);
    qm::Expected<qm::search::Query> query = qm::search::parseQuery(typed);
    if (!query.ok()) {
        if (query.message().empty()) fail("a refusal without a reason");
        return 0;
    }
    if (query->terms.empty() || query->terms.size() > qm::search::kMaxTerms) fail("a query out of its limits");
    for (const qm::search::Term& term : query->terms) {
        if (term.words.empty()) fail("a term without words");
        for (const std::string& word : term.words)
            checkFolded(word);
    }

    // The search gives the index and the snippet a note as it is shown: valid UTF-8.
    const std::string note = qm::displayUtf8(stored);
    const std::string expression = qm::search::matchExpression(*query);
    const bool scanned = qm::search::matchesAll(*query, {qm::search::wordsOf(note)});
    if (scanned != (indexFinds(note, expression) != 0)) {
        std::fprintf(stderr, "expression %s\n", expression.c_str());
        fail(scanned ? "the scan finds the note and the index does not" : "the index finds what the scan does not");
    }
    // The quick look that passes profiles over never passes over a text that holds a term.
    const std::vector<qm::search::Word> words = qm::search::wordsOf(note);
    for (const qm::search::Term& term : query->terms)
        if (qm::search::findTerm(term, words) != std::string::npos && !qm::search::mayHold(term, note))
            fail("mayHold passes over a text that holds the term");
    checkSnippet(note, *query);
    (void)qm::search::snippetOf(stored, *query); // the bytes as they came: no fault, whatever they are
    return 0;
}
