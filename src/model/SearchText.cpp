// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SearchText.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace qm::search {

namespace {

struct CodeRange {
    char32_t first, last;
};
struct Folding {
    char32_t from;
    const char* to; // UTF-8
};

#include "model/SearchFold.inc"

// The next code point of `text` from `at` on, with `at` moved past it; none for a byte that starts no valid
// UTF-8 sequence (`at` then moved by one).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return static_cast<char32_t>(text[at++]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    bool valid = lead >= 0xC2 && lead <= 0xF4 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i)
        valid = (byte(at + i) & 0xC0) == 0x80;
    if (valid) { // no overlong form, no surrogate, nothing above U+10FFFF
        const unsigned char second = byte(at + 1);
        valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second > 0x9F) &&
                !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second > 0x8F);
    }
    if (!valid) {
        ++at;
        return std::nullopt;
    }
    char32_t c = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (byte(at + i) & 0x3F);
    at += length;
    return c;
}

bool separates(char32_t c) {
    if (c < 0x80) return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    const auto* it = std::upper_bound(std::begin(kSeparators), std::end(kSeparators), c,
                                      [](char32_t v, const CodeRange& r) { return v < r.first; });
    return it != std::begin(kSeparators) && c <= std::prev(it)->last;
}

// The accents of Latin, Greek and Cyrillic written as marks of their own (a decomposed "é"): set aside.
bool isAccentMark(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// A character that is in a word without being seen (a soft hyphen, a zero-width space or joiner, a byte order
// mark): set aside, so that "sail\u00ADing" is "sailing".
bool isInvisible(char32_t c) {
    return c == 0xAD || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// Hangul typed as its letters (jamo: a leading consonant, a vowel, a trailing consonant) is the syllable they
// make, as the composed form writes it; 0 where `previous` and `c` make none.
char32_t hangulSyllable(char32_t previous, char32_t c) {
    if (previous >= 0x1100 && previous <= 0x1112 && c >= 0x1161 && c <= 0x1175)
        return 0xAC00 + ((previous - 0x1100) * 21 + (c - 0x1161)) * 28;
    if (previous >= 0xAC00 && previous <= 0xD7A3 && (previous - 0xAC00) % 28 == 0 && c >= 0x11A8 && c <= 0x11C2)
        return previous + (c - 0x11A7);
    return 0;
}

// A character of a script written without spaces between words: a word by itself.
bool standsAlone(char32_t c) {
    return (c >= 0x3005 && c <= 0x3007) || (c >= 0x3021 && c <= 0x3029) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F) || (c >= 0x1100 && c <= 0x11FF) ||
           (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF);
}

// Appends what a letter counts as.
void appendFolded(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return;
    }
    const auto* it = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), c,
                                      [](const Folding& f, char32_t v) { return f.from < v; });
    if (it != std::end(kFoldings) && it->from == c)
        out += it->to;
    else
        appendUtf8(out, c);
}

} // namespace

void forEachWord(std::string_view utf8,
                 const std::function<void(std::string_view folded, std::size_t begin, std::size_t end)>& each) {
    std::string word, letter;
    std::size_t begin = 0, end = 0;
    // A character that is a word by itself, held until the next shows whether it joins it (Hangul's letters).
    char32_t lone = 0;
    auto flush = [&] {
        if (lone != 0) { // in a buffer of its own: `letter` may hold the next word's first letter
            std::string alone;
            appendUtf8(alone, lone);
            each(alone, begin, end);
            lone = 0;
        } else if (!word.empty()) {
            each(std::string_view(word).substr(0, utf8SafeCut(word, kMaxWordBytes)), begin, end);
            word.clear();
        }
    };
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        if (const char a = utf8[at]; static_cast<unsigned char>(a) < 0x80) { // most text: no table to look at
            ++at;
            if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || (a >= 'A' && a <= 'Z')) {
                if (lone != 0) flush();
                if (word.empty()) begin = start;
                word += static_cast<char>(a >= 'A' && a <= 'Z' ? a + 32 : a);
                end = at;
            } else {
                flush();
            }
            continue;
        }
        const std::optional<char32_t> c = nextCodePoint(utf8, at);
        if (c && (isAccentMark(*c) || isInvisible(*c))) {
            if (!word.empty() || lone != 0) end = at;
            continue;
        }
        if (!c || separates(*c)) {
            flush();
            continue;
        }
        letter.clear();
        appendFolded(letter, *c);
        std::size_t next = 0;
        const std::optional<char32_t> folded = nextCodePoint(letter, next);
        if (folded && standsAlone(*folded)) {
            if (const char32_t joined = lone != 0 ? hangulSyllable(lone, *folded) : 0) {
                lone = joined;
                end = at;
                continue;
            }
            flush();
            lone = *folded;
            begin = start;
            end = at;
            continue;
        }
        if (lone != 0) flush();
        if (word.empty()) begin = start;
        word += letter;
        end = at;
    }
    flush();
}

std::vector<Word> wordsOf(std::string_view utf8) {
    std::vector<Word> words;
    forEachWord(utf8, [&words](std::string_view folded, std::size_t begin, std::size_t end) {
        words.push_back({std::string(folded), begin, end});
    });
    return words;
}

Expected<Query> parseQuery(std::string_view text) {
    if (text.size() > kMaxQueryBytes)
        return Status::failure(Fault::Invalid, "the query is longer than " + std::to_string(kMaxQueryBytes) +
                                                   " bytes; a few words find what they name");
    Query query;
    auto add = [&query](std::string_view part, bool prefix) {
        Term term;
        forEachWord(part,
                    [&term](std::string_view folded, std::size_t, std::size_t) { term.words.emplace_back(folded); });
        term.prefix = prefix;
        if (!term.words.empty()) query.terms.push_back(std::move(term));
    };
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++at;
            continue;
        }
        std::size_t end = 0;
        std::string_view part;
        if (c == '"') { // a phrase; one left open runs to the query's end
            end = text.find('"', at + 1);
            part = text.substr(at + 1, (end == std::string_view::npos ? text.size() : end) - at - 1);
            end = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            end = std::min(text.find_first_of(" \t\n\r\"", at), text.size());
            part = text.substr(at, end - at);
        }
        std::size_t last = part.find_last_not_of(" \t\n\r");
        const bool prefix = last != std::string_view::npos && part[last] == '*';
        add(part, prefix);
        at = end;
    }
    if (query.terms.empty())
        return Status::failure(Fault::Invalid, "the query has no word to find (a word is letters or digits)");
    if (query.terms.size() > kMaxTerms)
        return Status::failure(Fault::Invalid,
                               "the query has more than " + std::to_string(kMaxTerms) + " words and phrases");
    return query;
}

std::string matchExpression(const Query& query) {
    std::string out;
    for (const Term& term : query.terms) {
        if (!out.empty()) out += " AND ";
        out += '"';
        for (std::size_t i = 0; i < term.words.size(); ++i)
            out.append(i ? " " : "").append(term.words[i]);
        out += term.prefix ? "\" *" : "\"";
    }
    return out;
}

std::size_t findTerm(const Term& term, const std::vector<Word>& words) {
    const std::size_t n = term.words.size();
    if (n == 0 || words.size() < n) return std::string::npos;
    for (std::size_t i = 0; i + n <= words.size(); ++i) {
        bool all = true;
        for (std::size_t k = 0; k < n && all; ++k) {
            const std::string& want = term.words[k];
            const std::string& have = words[i + k].folded;
            all = (term.prefix && k + 1 == n) ? have.starts_with(want) : have == want;
        }
        if (all) return i;
    }
    return std::string::npos;
}

bool matchesAll(const Query& query, const std::vector<std::vector<Word>>& texts) {
    return std::all_of(query.terms.begin(), query.terms.end(), [&texts](const Term& term) {
        return std::any_of(texts.begin(), texts.end(),
                           [&term](const std::vector<Word>& w) { return findTerm(term, w) != std::string::npos; });
    });
}

bool mayHold(const Term& term, std::string_view utf8) {
    const std::string& word = term.words.front();
    unsigned char high = 0; // a byte above ASCII anywhere: a fold may make the word, so only the words can tell
    for (const char c : utf8)
        high |= static_cast<unsigned char>(c);
    for (const char c : word)
        high |= static_cast<unsigned char>(c);
    if ((high & 0x80) != 0) return true;
    // The word's first letter in either case, found as the C library finds a byte; the rest compared there.
    const auto holdsAt = [&](std::size_t at) {
        if (utf8.size() - at < word.size()) return false;
        for (std::size_t k = 1; k < word.size(); ++k) {
            const char c = utf8[at + k];
            if (static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) != word[k]) return false;
        }
        return true;
    };
    const char small = word.front(), capital = small >= 'a' && small <= 'z' ? static_cast<char>(small - 32) : small;
    for (const char first : {small, capital}) {
        for (std::size_t at = utf8.find(first); at != std::string_view::npos; at = utf8.find(first, at + 1))
            if (holdsAt(at)) return true;
        if (capital == small) break;
    }
    return false;
}

bool matchesAny(const Query& query, const std::vector<Word>& words) {
    return std::any_of(query.terms.begin(), query.terms.end(),
                       [&words](const Term& term) { return findTerm(term, words) != std::string::npos; });
}

std::string snippetOf(std::string_view utf8, const Query& query, std::size_t width) {
    const std::vector<Word> words = wordsOf(utf8);
    std::size_t from = utf8.size(), to = utf8.size();
    for (const Term& term : query.terms)
        if (std::size_t i = findTerm(term, words); i != std::string::npos && words[i].begin < from) {
            from = words[i].begin;
            to = words[i + term.words.size() - 1].end;
        }
    if (from == utf8.size()) from = to = 0;
    // A text that fits is shown whole; else from a word's start up to a third of the width before the match, and
    // on to the width.
    auto isContinuation = [&utf8](std::size_t i) { return (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80; };
    std::size_t length = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        length += isContinuation(i) ? 0 : 1;
    std::size_t start = 0;
    if (length > width) {
        start = from;
        for (std::size_t back = 0; start > 0 && back < width / 3; ++back)
            do
                --start;
            while (start > 0 && isContinuation(start));
        if (std::size_t blank = utf8.find(' ', start); start > 0 && blank < from) start = blank + 1;
    }
    std::size_t end = start, count = 0;
    while (end < utf8.size() && (count < width || end < to)) {
        do
            ++end;
        while (end < utf8.size() && isContinuation(end));
        ++count;
    }
    std::string out = start > 0 ? "\xE2\x80\xA6" : "";
    out.append(utf8.substr(start, end - start));
    if (end < utf8.size()) out += "\xE2\x80\xA6";
    for (char& c : out) // on one line; any other control character is the front end's to show
        if (c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') c = ' ';
    return out;
}

} // namespace qm::search
