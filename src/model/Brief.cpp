// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/Brief.h"

#include <algorithm>

namespace qm {

// Each row of kMetaDimensions gives one lean, read through its two counter member pointers. The
// order of the rows is what the stable sort falls back on for leans alike in share and in total.
std::vector<DimensionLean> leansOf(const ProfileRecord& record) {
    std::vector<DimensionLean> leans;
    leans.reserve(kMetaDimensions.size());
    for (const MetaDimension& d : kMetaDimensions) {
        const std::int64_t first = record.*d.firstCounter, second = record.*d.secondCounter;
        DimensionLean lean{d.label, {}, 0, 0};
        // Counters are never negative as stored, but a damaged one must not make a lean of a negative total.
        const std::int64_t a = std::max<std::int64_t>(first, 0), b = std::max<std::int64_t>(second, 0);
        // The sum of two counters may pass INT32_MAX, so it is clamped. The larger counter alone
        // always fits, since both come from the record's 32-bit fields. Example: counters 3 and 5
        // give a total of 8 and a count of 5 for the second option.
        lean.total = static_cast<std::int32_t>(std::min<std::int64_t>(a + b, INT32_MAX));
        if (a != b) {
            lean.option = a > b ? d.firstOption : d.secondOption;
            lean.count = static_cast<std::int32_t>(std::max(a, b));
        }
        leans.push_back(lean);
    }
    // The leading counter's share of both, compared as cross products so that no rounding orders two alike.
    std::stable_sort(leans.begin(), leans.end(), [](const DimensionLean& x, const DimensionLean& y) {
        // A lean with an option comes before one without: the comparator answers true here only
        // when x has an option and y has none.
        if (x.option.empty() != y.option.empty()) return y.option.empty();
        // Compares x's count/total with y's, cross-multiplied in 64 bits. Example: 5 of 8 against
        // 3 of 4 gives 20 against 24, so 3 of 4 leads. Two leans with no option give 0 against 0
        // and fall through to the total.
        const std::int64_t lhs = std::int64_t{x.count} * y.total, rhs = std::int64_t{y.count} * x.total;
        if (lhs != rhs) return lhs > rhs;
        // For equal shares the one with more observations goes first; if they are alike there too,
        // stable_sort keeps the table's order.
        return x.total > y.total;
    });
    return leans;
}

namespace {

// A text's lines, each whole: a note or a goal of several lines gives several (a lone carriage return too).
void appendLines(std::vector<std::string>& lines, std::string_view text, std::string_view first = {}) {
    // `first` goes before the first line only. An empty text still gives one line holding `first`
    // alone, and a text ending in a break gives an empty last line.
    std::string line(first);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            // A CR LF pair is one break: "a\r\nb" gives "a" and "b", with no empty line between
            // them.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    lines.push_back(std::move(line));
}

std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
    // Only exactly 1 takes the singular, so 0 gives "0 days".
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "Sunday 13 December 2026": the day in words, so that no reader takes its day for its month.
std::string dayLine(const ProfileDate& d) {
    static constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
    static constexpr std::string_view kWeekdays[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                                     "Monday",   "Tuesday", "Wednesday"}; // 1 January 1970 first
    // A month outside 1 to 12 would index past kMonths, so such a date is shown as numbers
    // instead.
    if (d.month < 1 || d.month > 12)
        return std::to_string(d.day) + "/" + std::to_string(d.month) + "/" + std::to_string(d.year);
    // dayNumber is 0 on a Thursday and negative before 1970, so the remainder is brought into 0 to
    // 6. Example: day -1 gives -1 % 7 = -1, then 6, which is Wednesday.
    return std::string(kWeekdays[((dayNumber(d) % 7) + 7) % 7]) + " " + std::to_string(d.day) + " " +
           std::string(kMonths[d.month - 1]) + " " + std::to_string(d.year);
}

constexpr std::string_view kArrow = "\xE2\x86\x92"; // →

} // namespace

std::int64_t dayNumber(const ProfileDate& date) {
    // days_from_civil (Howard Hinnant's), which holds for any year.
    const std::int64_t m = date.month, d = date.day;
    // Years are counted from March, so that February and its leap day end the year; January and
    // February belong to the year before.
    const std::int64_t y = std::int64_t{date.year} - (m <= 2 ? 1 : 0);
    // This is floor division by 400 for negative years too, since C++ division truncates toward
    // zero. Each 400-year era has 146097 days.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // This is the day of the year counted from 1 March: for m = 3 and d = 1 it is (153*0 + 2)/5 +
    // 0 = 0.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // The constant moves the origin so that 1 January 1970 gives 0. Example: 1 March 2000 has era
    // 5, yoe 0 and doy 0, giving 5*146097 - 719468 = 11017.
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

std::vector<BriefSection> briefSections(const Brief& brief) {
    std::vector<BriefSection> sections(1);
    std::vector<std::string>& who = sections[0].lines;
    // With no last name, no trailing blank is added.
    who.push_back(brief.lastName.empty() ? brief.firstNames : brief.firstNames + " " + brief.lastName);
    if (brief.age) who.push_back("Age " + std::to_string(*brief.age));
    who.push_back("Current Location: " + brief.location);
    who.push_back("Work: " + brief.work);
    // A profile unknown to the journal says "No history" whatever else is set; only a known one
    // can say "Never met" or give a count of days.
    if (!brief.hasHistory)
        who.emplace_back("No history");
    else if (!brief.daysSinceLastMeeting)
        who.emplace_back("Never met");
    else if (*brief.daysSinceLastMeeting == 0)
        who.emplace_back("Last met today");
    else
        who.push_back("Last met " + plural(*brief.daysSinceLastMeeting, "day", "days") + " ago");

    BriefSection leans{"Leanings", {}};
    for (const DimensionLean& l : brief.leans) {
        std::string line = std::string(l.dimension) + ": ";
        // There are three cases from leansOf: no observations at all, equal counters (no option),
        // or the option with its counter out of the total, e.g. "Towards Pleasure, 5 of 8".
        if (l.total == 0)
            line += "not scored";
        else if (l.option.empty())
            line += "even, " + std::to_string(l.total) + " in all";
        else
            line += std::string(l.option) + ", " + std::to_string(l.count) + " of " + std::to_string(l.total);
        leans.lines.push_back(std::move(line));
    }
    sections.push_back(std::move(leans));

    if (!brief.meetings.empty()) {
        // The section is added only when there are meetings, and its heading is singular for
        // exactly one.
        BriefSection met{brief.meetings.size() == 1 ? "Last meeting" : "Last meetings", {}};
        for (const Meeting& m : brief.meetings) {
            // Every meeting pushes its day line, so the list is empty only before the first
            // meeting: the blank line always goes between meetings, never first.
            if (!met.lines.empty()) met.lines.emplace_back(); // a blank line between meetings
            met.lines.push_back(dayLine(m.day));
            for (const std::string& note : m.notes)
                appendLines(met.lines, note);
            for (const CounterMove& c : m.counters)
                met.lines.push_back(c.label + " " + std::to_string(c.before) + " " + std::string(kArrow) + " " +
                                    std::to_string(c.after));
            // Fact values may hold line breaks, so they go through appendLines; counter moves are
            // numbers and stay one line each.
            for (const FactChange& f : m.facts)
                appendLines(met.lines, f.label + ": " + f.before + " " + std::string(kArrow) + " " + f.after);
        }
        sections.push_back(std::move(met));
    }

    BriefSection goals{"Goals", {}};
    // The label sits on the goal text's first line only; its further lines follow unlabelled.
    appendLines(goals.lines, brief.primaryGoals, "Primary Goals: ");
    appendLines(goals.lines, brief.secondaryGoals, "Secondary Goals: ");
    sections.push_back(std::move(goals));
    return sections;
}

} // namespace qm
