// SPDX-License-Identifier: GPL-3.0-or-later
// The search's words and queries: what a person types finds what they wrote, whatever its case, accents and
// script, and a query that holds nothing to find is told as such.
#include "model/SearchText.h"
#include "model/TextUtil.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::search;

namespace {

bool finds(std::string_view query, std::string_view text) {
    Expected<Query> q = parseQuery(query);
    EXPECT_TRUE(q.ok()) << query << ": " << q.message();
    return q.ok() && matchesAll(*q, {wordsOf(text)});
}

} // namespace

TEST(SearchText, WordsAreFoundWhateverTheirCaseAccentsAndScript) {
    struct Case {
        const char* query;
        const char* text;
        bool found;
    };
    for (const Case& c : {
             Case{"cafe", "Lunch at the café", true},
             Case{"CAFÉ", "cafe au lait", true},
             Case{"MULLER", "Anna Müller", true},
             Case{"strasse", "Hauptstraße 5", false}, // one word: a part of it is not the word
             Case{"hauptstrasse", "Hauptstraße 5", true},
             Case{"straße", "STRASSE", true},
             Case{"cafe", "cafe\xCC\x81 (the accent as a mark of its own)", true},
             Case{"zoe", "Zoë", true},
             Case{"oeuvre", "Œuvre", true},
             Case{"soren", "Søren", true},
             Case{"lodz", "Łódź", true},
             Case{"ΑΘΗΝΑ", "στην Αθήνα", true},
             Case{"ёлка", "Елка", true},
             Case{"marath*", "ran the Marathon", true},
             Case{"marath*", "a marat", false},
             Case{"sail sea", "the sea, sailing", false}, // every word is required, as a word
             Case{"sea sail*", "the sea, sailing", true}, // in any order
             Case{"\"about sailing\"", "talked about sailing", true},
             Case{"\"sailing about\"", "talked about sailing", false},
             Case{"\"about sail*\"", "talked about sailing", true},
             Case{"\"about sailing", "talked about sailing", true}, // a quote left open runs to the end
             Case{"东京", "会议在东京", true},                      // found inside a longer run
             Case{"东", "会议在东京", true},
             Case{"京东", "会议在东京", false},
             Case{"東京", "会议在东京", false}, // another character, not another form of one
             Case{"ｃａｆｅ", "cafe", true},    // full width letters
             Case{"カタ", "カタカナ", true},
             Case{"서울", "서울에서", true},
             Case{"\u1109\u1165\u110B\u116E\u11AF", "서울에서", true}, // Hangul typed as its letters
             Case{"서울", "\u1109\u1165\u110B\u116E\u11AF", true},
             Case{"ecole", "東京école", true},       // a letter after a character that stands alone is itself
             Case{"sail\u00ADing", "sailing", true}, // a soft hyphen or a zero-width space is no end of a word
             Case{"sailing", "sail\u200Bing", true},
             Case{"unicode", "\U0001D518\U0001D52B\U0001D526\U0001D520\U0001D52C\U0001D521\U0001D522", true},
             Case{"e-mail", "send an e mail", true},
             Case{"2026", "since 2026-12-14", true},
             Case{"a\x01"
                  "b",
                  "a b", true},                // a control character ends a word
             Case{"caf\xE9", "caf\xE9", true}, // bytes that are not UTF-8 end words too
         }) {
        SCOPED_TRACE(std::string(c.query) + " in " + c.text);
        EXPECT_EQ(finds(c.query, c.text), c.found);
    }
}

TEST(SearchText, AQueryWithNothingToFindIsTold) {
    for (std::string_view query : {"", "   ", "*", "\"\"", "-- ,.;", "\x01\x02", "\"*\""}) {
        Expected<Query> q = parseQuery(query);
        ASSERT_FALSE(q.ok()) << query;
        EXPECT_EQ(q.kind(), Fault::Invalid);
        EXPECT_NE(q.message().find("no word"), std::string::npos);
    }
    EXPECT_EQ(parseQuery(std::string(1 << 20, 'a')).kind(), Fault::Invalid) << "a megabyte";
    EXPECT_EQ(parseQuery(std::string(kMaxQueryBytes, 'a')).ok(), true) << "one long word is cut, not refused";
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "w" + std::to_string(i) + " ";
    EXPECT_EQ(parseQuery(many).kind(), Fault::Invalid);
    // Quoted for the index whatever was typed: FTS5's operators and quotes are words or nothing.
    EXPECT_EQ(matchExpression(*parseQuery("NEAR(a b) OR \"c d\"* e\"")),
              "\"near a\" AND \"b\" AND \"or\" AND \"c d\" AND \"e\"");
}

TEST(SearchText, ASnippetShowsTheMatchOnOneLine) {
    const Query q = *parseQuery("marathon");
    EXPECT_EQ(snippetOf("Ran the\nmarathon\tin June", q), "Ran the marathon in June");
    const std::string longText = "We talked for a long while about the weather, the children, the garden and then "
                                 "about the marathon she ran in Berlin last spring with her brother and his friends.";
    const std::string s = snippetOf(longText, q);
    EXPECT_NE(s.find("marathon"), std::string::npos);
    EXPECT_EQ(s.rfind("\xE2\x80\xA6"
                      "and then about the marathon",
                      0),
              0u)
        << s << ": it starts at a word, and says it was cut";
    EXPECT_LE(s.size(), 70u);
    const std::string cjk =
        std::string(30, 'x') + " " + "会议在东京举行，然后我们去了大阪和京都，一路上谈了很多事情，直到深夜才回家休息";
    const std::string c = snippetOf(cjk, *parseQuery("东京"));
    EXPECT_TRUE(isValidUtf8(c)) << "never cut inside a character";
    EXPECT_NE(c.find("东京"), std::string::npos);
}
