// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SheetText.h"

#include "model/LocalTime.h"

#include "model/TextUtil.h"

#include <cstdio>
#include <ctime>

namespace qm {

namespace {
// The sheet's label of each field that is not a counter, by the part of its export name before any '.'.
struct Label {
    std::string_view field, label;
};
// Searched in order by labelOf, which gives an empty view for a name not listed here, so heading()
// then yields just ": ".
constexpr Label kFieldLabels[] = {
    {"maintained", "Last Maintained"},
    {"photoPath", "Photograph"},
    {"firstNames", "First Name(s)"},
    {"lastName", "Last Name"},
    {"gender", "Gender"},
    {"birthDate", "Date of Birth"},
    {"location", "Current Location"},
    {"birthOrigin", "Birth Origin"},
    {"nationality", "Nationality"},
    {"work", "Work"},
    {"education", "Education"},
    {"primaryGoals", "Primary Goals"},
    {"secondaryGoals", "Secondary Goals"},
};
std::string_view labelOf(std::string_view field) {
    for (const Label& l : kFieldLabels)
        if (l.field == field) return l.label;
    return {};
}
// "Current Location: ", as the sheet starts a field's line.
std::string heading(std::string_view field) {
    return std::string(labelOf(field)) + ": ";
}

// Day, month and year without zero padding or reordering: day 5, month 3, year 1990 gives
// "5/3/1990".
std::string dateText(const ProfileDate& d) {
    return formatInt(d.day) + "/" + formatInt(d.month) + "/" + formatInt(d.year);
}
} // namespace

namespace {
// A function-local static, so it is initialised on first use; setTodayForTests writes it and
// today() reads it before it looks at the clock.
std::optional<ProfileDate>& fixedToday() {
    static std::optional<ProfileDate> date;
    return date;
}
} // namespace

void setTodayForTests(std::optional<ProfileDate> date) {
    // Passing std::nullopt empties the static, after which today() reads the clock again.
    fixedToday() = date;
}

ProfileDate today() {
    if (fixedToday()) return *fixedToday();
    std::time_t now = std::time(nullptr);
    // std::tm counts months from 0 and years from 1900, hence the adjustments: tm_mon 0 and
    // tm_year 100 give month 1 and year 2000.
    const std::tm local = localTimeOf(now);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

std::int32_t ageOn(const ProfileDate& birth, const ProfileDate& day) {
    // A birth year of 0 is taken as no birth date.
    if (birth.year == 0) return 0;
    std::int32_t age = day.year - birth.year;
    // One year less while the birthday is still ahead in `day`'s year: birth month 6 day 20, `day`
    // month 6 day 19, years 30 apart, gives 29.
    if (day.month < birth.month || (day.month == birth.month && day.day < birth.day)) --age;
    // A birth date after `day` would give a negative count, so it is clamped to 0.
    return age < 0 ? 0 : age;
}

// Lines joined by "\n" with no trailing line end; age is computed against the `day` passed in
// rather than today(), and each stored text goes through displayUtf8 on its own.
std::string generalText(const ProfileRecord& r, const ProfileDate& day) {
    std::string t;
    t.append(heading("firstNames")).append(displayUtf8(textOf(r.firstNames)));
    t.append("\n").append(heading("lastName")).append(displayUtf8(textOf(r.lastName)));
    std::string_view gender = genderName(r.gender);
    // The gender line is left out entirely when genderName gives an empty name.
    if (!gender.empty()) t.append("\n").append(heading("gender")).append(gender);
    t.append("\n").append(heading("birthDate")).append(dateText(r.birthDate));
    t.append("\nCurrent Age: ").append(formatInt(ageOn(r.birthDate, day)));
    t.append("\n").append(heading("location")).append(displayUtf8(textOf(r.location)));
    t.append("\n").append(heading("birthOrigin")).append(displayUtf8(textOf(r.birthOrigin)));
    t.append("\n").append(heading("nationality")).append(displayUtf8(textOf(r.nationality)));
    return t;
}

std::string academicText(const ProfileRecord& r) {
    std::string t;
    t.append(heading("work")).append(displayUtf8(textOf(r.work)));
    t.append("\n").append(heading("education")).append(displayUtf8(textOf(r.education)));
    // A blank line sets each goals block apart, and the goals text starts on the line after its
    // heading.
    t.append("\n\n").append(heading("primaryGoals")).append("\n").append(displayUtf8(textOf(r.primaryGoals)));
    t.append("\n\n").append(heading("secondaryGoals")).append("\n").append(displayUtf8(textOf(r.secondaryGoals)));
    return t;
}

std::string maintainedText(const ProfileRecord& r) {
    return heading("maintained") + dateText(r.maintained);
}

// One "label: class" line per dimension, each ending in "\n", so the "\n" added after the loop
// leaves a blank line before the sensory heading; each share is then printed to two decimals with
// a percent sign, as in "Visual: 33.33%".
std::string psychologyText(const ProfileRecord& r) {
    std::string t;
    for (const MetaDimension& d : kMetaDimensions)
        t.append(d.label).append(": ").append(classify(r, d)).append("\n");
    auto shares = sensoryShares(r);
    t.append("\n").append(kSensoryStatistics).append(":");
    for (std::size_t k = 0; k < kSensoryCounters.size(); ++k) {
        char share[40];
        std::snprintf(share, sizeof share, ": %.02f%%", shares[k]);
        t.append("\n").append(kSensoryCounters[k].label).append(share);
    }
    return t;
}

// Dimensions are tried before the sensory counters and the first match wins; names are compared
// with the export names that fieldOf gives.
std::string counterLabel(std::string_view field) {
    for (const MetaDimension& d : kMetaDimensions) {
        if (fieldOf(d.firstCounter).name == field) return std::string(d.label) + ": " + std::string(d.firstOption);
        if (fieldOf(d.secondCounter).name == field) return std::string(d.label) + ": " + std::string(d.secondOption);
    }
    for (const SensoryCounter& c : kSensoryCounters)
        if (fieldOf(c.counter).name == field) return std::string(kSensoryStatistics) + ": " + std::string(c.label);
    return {};
}

// Counter names are tried first, then unknown names are refused; a dotted name labels the part
// before the dot and puts the rest in parentheses: "birthDate.year" gives "Date of Birth (year)".
std::string fieldLabel(std::string_view field) {
    if (std::string counter = counterLabel(field); !counter.empty()) return counter;
    if (!fieldNamed(field)) return {};
    const std::size_t dot = field.find('.');
    if (dot == std::string_view::npos) return std::string(labelOf(field));
    return std::string(labelOf(field.substr(0, dot))) + " (" + std::string(field.substr(dot + 1)) + ")";
}

const std::vector<ResetGroup>& resetGroups() {
    // Built once, on the first call, by the static's initialiser; every later call returns the
    // same vector.
    static const std::vector<ResetGroup> groups = [] {
        std::vector<ResetGroup> g;
        // One group per dimension plus the sensory group and the "- ALL -" group.
        g.reserve(kMetaDimensions.size() + 2);
        for (const MetaDimension& d : kMetaDimensions)
            g.push_back({std::string(d.label), std::string(d.label), {d.firstCounter, d.secondCounter}});
        ResetGroup sensory{std::string(kSensoryStatistics), std::string(kSensoryStatistics), {}};
        for (const SensoryCounter& s : kSensoryCounters)
            sensory.counters.push_back(s.counter);
        g.push_back(sensory);
        ResetGroup all{"- ALL -", "All", {}};
        // "- ALL -" is filled before it is pushed, so it holds every dimension's two counters and
        // then the sensory ones, in list order, and not itself.
        for (const ResetGroup& group : g)
            all.counters.insert(all.counters.end(), group.counters.begin(), group.counters.end());
        g.push_back(all);
        return g;
    }();
    return groups;
}

} // namespace qm
