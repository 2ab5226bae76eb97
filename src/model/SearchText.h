// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text as the search sees it: words, with case and accents set aside ("Müller" is "muller", "Straße" is
// "strasse"), and each character of a script written without spaces (Chinese, Japanese, Korean) a word of its
// own, so that a run of them is found anywhere in a longer one. A query is words that must all be found, a
// word ending in `*` a prefix, a text in double quotes a phrase. The journal's index and a plain scan of a
// text both go by these words, so they find the same.
#include "base/Status.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::search {

// A word is cut after this many bytes, in the index and in a query alike.
inline constexpr std::size_t kMaxWordBytes = 128;
// A query longer than this, or of more terms, is refused: a person types a few words.
inline constexpr std::size_t kMaxQueryBytes = 4096;
inline constexpr std::size_t kMaxTerms = 32;

// One word of a text: as the search compares it, and the bytes of the text it stands on.
struct Word {
    std::string folded;
    std::size_t begin = 0, end = 0;
};

// Calls `each` with every word of `utf8` in order. Bytes that are not UTF-8 end a word.
void forEachWord(std::string_view utf8,
                 const std::function<void(std::string_view folded, std::size_t begin, std::size_t end)>& each);
std::vector<Word> wordsOf(std::string_view utf8);

// What must be found: its words adjacent and in order; the last one a prefix when `prefix`.
struct Term {
    std::vector<std::string> words;
    bool prefix = false;
};
struct Query {
    std::vector<Term> terms;
};

// Reads a query: Invalid, with the reason, when it holds no word to find or is too long.
Expected<Query> parseQuery(std::string_view text);
// The same as SQLite's FTS5 asks for it: every term quoted, so nothing in it is read as an operator.
std::string matchExpression(const Query& query);

// Whether the term stands in the words; where (the index of its first word), or npos.
std::size_t findTerm(const Term& term, const std::vector<Word>& words);
// Whether every term stands in one of the texts (each term may be in another).
bool matchesAll(const Query& query, const std::vector<std::vector<Word>>& texts);
// False only where the term cannot stand in the text, found without splitting it into words: an ASCII text
// that does not hold the term's first word, case aside (a record's stored line holds every word of its texts
// so). A quick look before the words of many texts are made.
bool mayHold(const Term& term, std::string_view utf8);
// Whether any term stands in the words.
bool matchesAny(const Query& query, const std::vector<Word>& words);

// About `width` characters of `utf8` around the first place a term stands, on one line (line ends and tabs are
// blanks; another control character stays, for the front end to show); "…" where it was cut.
// The text's start when no term stands in it.
std::string snippetOf(std::string_view utf8, const Query& query, std::size_t width = 60);

} // namespace qm::search
