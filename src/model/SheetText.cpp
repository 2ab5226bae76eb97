// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SheetText.h"

#include "model/LocalTime.h"

#include "model/TextUtil.h"

#include <cstdio>
#include <ctime>

namespace qm {

namespace {
std::string dateText(const ProfileDate& d) {
    return formatInt(d.day) + "/" + formatInt(d.month) + "/" + formatInt(d.year);
}
} // namespace

namespace {
std::optional<ProfileDate>& fixedToday() {
    static std::optional<ProfileDate> date;
    return date;
}
} // namespace

void setTodayForTests(std::optional<ProfileDate> date) {
    fixedToday() = date;
}

ProfileDate today() {
    if (fixedToday()) return *fixedToday();
    std::time_t now = std::time(nullptr);
    const std::tm local = localTimeOf(now);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

std::int32_t ageOn(const ProfileDate& birth, const ProfileDate& day) {
    if (birth.year == 0) return 0;
    std::int32_t age = day.year - birth.year;
    if (day.month < birth.month || (day.month == birth.month && day.day < birth.day)) --age;
    return age < 0 ? 0 : age;
}

std::string generalText(const ProfileRecord& r, const ProfileDate& day) {
    std::string t;
    t.append("First Name(s): ").append(displayUtf8(textOf(r.firstNames)));
    t.append("\nLast Name: ").append(displayUtf8(textOf(r.lastName)));
    std::string_view gender = genderName(r.gender);
    if (!gender.empty()) t.append("\nGender: ").append(gender);
    t.append("\nDate of Birth: ").append(dateText(r.birthDate));
    t.append("\nCurrent Age: ").append(formatInt(ageOn(r.birthDate, day)));
    t.append("\nCurrent Location: ").append(displayUtf8(textOf(r.location)));
    t.append("\nBirth Origin: ").append(displayUtf8(textOf(r.birthOrigin)));
    t.append("\nNationality: ").append(displayUtf8(textOf(r.nationality)));
    return t;
}

std::string academicText(const ProfileRecord& r) {
    std::string t;
    t.append("Work: ").append(displayUtf8(textOf(r.work)));
    t.append("\nEducation: ").append(displayUtf8(textOf(r.education)));
    t.append("\n\nPrimary Goals: \n").append(displayUtf8(textOf(r.primaryGoals)));
    t.append("\n\nSecondary Goals: \n").append(displayUtf8(textOf(r.secondaryGoals)));
    return t;
}

std::string maintainedText(const ProfileRecord& r) {
    return "Last Maintained: " + dateText(r.maintained);
}

std::string psychologyText(const ProfileRecord& r) {
    std::string t;
    for (const MetaDimension& d : kMetaDimensions)
        t.append(d.label).append(": ").append(classify(r, d)).append("\n");
    auto shares = sensoryShares(r);
    char buf[160];
    std::snprintf(buf, sizeof buf, "\nSensory Statistics:\nVisual: %.02f%%\nAuditory: %.02f%%\nKinesthetic: %.02f%%",
                  shares[0], shares[1], shares[2]);
    t.append(buf);
    return t;
}

} // namespace qm
