// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ProfileRecord.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qm {

// The range check keeps the index inside kGenderNames. An out-of-range gender gives an empty view,
// which isTypedValue takes as not a gender.
std::string_view genderName(std::int32_t gender) {
    if (gender < 0 || gender >= static_cast<std::int32_t>(kGenderNames.size())) return {};
    return kGenderNames[static_cast<std::size_t>(gender)];
}

// Each row holds a dimension's label, its two options and the counters they go with. The first
// option wins when the first counter is larger (classify, leansOf). The rows' order is the one
// leansOf falls back on for leans alike.
const std::array<MetaDimension, 10> kMetaDimensions = {{
    {"Goal Pattern", "Away from Pain", "Towards Pleasure", &ProfileRecord::awayScore, &ProfileRecord::towardsScore},
    {"Type", "Logical", "Creative", &ProfileRecord::logicalScore, &ProfileRecord::creativeScore},
    {"Decision Making", "Thinker", "Feeler", &ProfileRecord::thinkerScore, &ProfileRecord::feelerScore},
    {"Social", "Introvert", "Extrovert", &ProfileRecord::introvertScore, &ProfileRecord::extrovertScore},
    {"Outlook", "Options", "Procedures", &ProfileRecord::optionsScore, &ProfileRecord::proceduresScore},
    {"Adaption", "Judger", "Perciever", &ProfileRecord::judgerScore, &ProfileRecord::perceiverScore},
    {"Sensory Management", "Sensor", "Intuitor", &ProfileRecord::sensorScore, &ProfileRecord::intuitorScore},
    {"Energy", "Proactive", "Reactive", &ProfileRecord::proactiveScore, &ProfileRecord::reactiveScore},
    {"Information Approach", "Global", "Detail", &ProfileRecord::globalScore, &ProfileRecord::detailScore},
    {"Praise", "Internal", "External", &ProfileRecord::internalScore, &ProfileRecord::externalScore},
}};

const std::array<SensoryCounter, 3> kSensoryCounters = {{
    {"Visual", &ProfileRecord::visualScore},
    {"Auditory", &ProfileRecord::auditoryScore},
    {"Kinesthetic", &ProfileRecord::kinestheticScore},
}};

// A number field is one 32-bit integer, hence the width of 4. Its name is given explicitly because
// it may name a member of a nested date.
#define QM_NUM(name, member)                                                                                           \
    FieldInfo {                                                                                                        \
        name, FieldKind::Number, offsetof(ProfileRecord, member), 4                                                    \
    }
// A text field is named by its member's own spelling, and its width is the size of the member's
// char array.
#define QM_TEXT(member)                                                                                                \
    FieldInfo {                                                                                                        \
#member, FieldKind::Text, offsetof(ProfileRecord, member), sizeof(ProfileRecord::member)                       \
    }
// This differs from QM_TEXT only in the kind it records.
#define QM_OPT(member)                                                                                                 \
    FieldInfo {                                                                                                        \
#member, FieldKind::OptionalText, offsetof(ProfileRecord, member), sizeof(ProfileRecord::member)               \
    }
// A counter's field name is the member's name, so each one ends in "Score", which isCounterField
// relies on.
#define QM_SCORE(member) QM_NUM(#member, member)

// fieldNamed and fieldOf search this table in order. isTypedValue range-checks the fields whose
// names end in ".day" and ".month".
const std::array<FieldInfo, 40> kFileFields = {{
    QM_NUM("maintained.day", maintained.day),
    QM_NUM("maintained.month", maintained.month),
    QM_NUM("maintained.year", maintained.year),
    QM_OPT(photoPath),
    QM_TEXT(firstNames),
    QM_TEXT(lastName),
    QM_NUM("gender", gender),
    QM_NUM("birthDate.day", birthDate.day),
    QM_NUM("birthDate.month", birthDate.month),
    QM_NUM("birthDate.year", birthDate.year),
    QM_OPT(location),
    QM_OPT(birthOrigin),
    QM_OPT(nationality),
    QM_OPT(work),
    QM_OPT(education),
    QM_OPT(primaryGoals),
    QM_OPT(secondaryGoals),
    QM_SCORE(optionsScore),
    QM_SCORE(proceduresScore),
    QM_SCORE(towardsScore),
    QM_SCORE(awayScore),
    QM_SCORE(introvertScore),
    QM_SCORE(extrovertScore),
    QM_SCORE(creativeScore),
    QM_SCORE(logicalScore),
    QM_SCORE(judgerScore),
    QM_SCORE(perceiverScore),
    QM_SCORE(thinkerScore),
    QM_SCORE(feelerScore),
    QM_SCORE(sensorScore),
    QM_SCORE(intuitorScore),
    QM_SCORE(proactiveScore),
    QM_SCORE(reactiveScore),
    QM_SCORE(globalScore),
    QM_SCORE(detailScore),
    QM_SCORE(internalScore),
    QM_SCORE(externalScore),
    QM_SCORE(visualScore),
    QM_SCORE(auditoryScore),
    QM_SCORE(kinestheticScore),
}};

#undef QM_NUM
#undef QM_TEXT
#undef QM_OPT
#undef QM_SCORE

std::string_view textView(const ProfileRecord& r, const FieldInfo& f) {
    const char* p = textAt(r, f);
    // strnlen stops at the field's width, so a text filling its whole array with no zero byte
    // still gives at most `width` bytes.
    return std::string_view(p, ::strnlen(p, f.width));
}

std::string fieldText(const ProfileRecord& r, const FieldInfo& f) {
    return f.kind == FieldKind::Number ? std::to_string(numberAt(r, f)) : std::string(textView(r, f));
}

void setFieldText(ProfileRecord& r, const FieldInfo& f, std::string_view text) {
    // A number takes parseLeadingInt's reading of the text; a text is written by copyText, bounded
    // by the field's width.
    if (f.kind == FieldKind::Number)
        numberAt(r, f) = parseLeadingInt(text);
    else
        copyText(textAt(r, f), f.width, text);
}

std::int64_t differenceOf(std::string_view before, std::string_view after) {
    // Both readings widen to 64 bits before subtracting, so going from INT32_MIN to INT32_MAX
    // gives 4294967295 without overflow.
    return std::int64_t{parseLeadingInt(after)} - std::int64_t{parseLeadingInt(before)};
}

void changeNumberBy(ProfileRecord& r, const FieldInfo& f, std::int64_t difference, std::int32_t floor) {
    // The sum is taken in 64 bits and clamped to floor..INT32_MAX. Example: 3 changed by -5 with
    // floor 0 gives 0, and INT32_MAX changed by +1 stays INT32_MAX.
    numberAt(r, f) = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{numberAt(r, f)} + difference, floor, INT32_MAX));
}

bool isCounterField(const FieldInfo& f) {
    // Only number fields ending in "Score" count, so the dates' and the gender's numbers never do.
    return f.kind == FieldKind::Number && f.name.ends_with("Score");
}

bool isFieldText(const FieldInfo& f, std::string_view text) {
    // A text must leave room for its terminating zero (size below width) and hold no zero byte,
    // since textView would stop there.
    if (f.kind != FieldKind::Number) return text.size() < f.width && text.find('\0') == std::string_view::npos;
    const std::optional<std::int32_t> n = parseStrictInt(text);
    // A number must be written exactly as to_string writes its value: "7" passes, while "007",
    // "+7" and "-0" do not.
    return n && std::to_string(*n) == text;
}

bool isTypedValue(const FieldInfo& f, std::string_view text) {
    if (!isFieldText(f, text)) return false;
    // An empty first name would make the record read as free to isFree.
    if (f.name == "firstNames") return !text.empty();
    if (f.kind != FieldKind::Number) return true;
    const std::int32_t n = parseLeadingInt(text);
    // Days and months accept 0 as well as 1 up to kLastDay or kLastMonth.
    if (f.name.ends_with(".day")) return n >= 0 && n <= kLastDay;
    if (f.name.ends_with(".month")) return n >= 0 && n <= kLastMonth;
    if (f.name == "gender") return !genderName(n).empty();
    return true;
}

bool isFree(const ProfileRecord& record) {
    // A slot is free when its first names are empty, the state that reset leaves.
    return record.firstNames[0] == '\0';
}

void reset(ProfileRecord& record) {
    // Every byte becomes zero, padding included, so two reset records compare equal under
    // operator=='s memcmp.
    std::memset(&record, 0, sizeof record);
}

ProfileRecord resetRecord() {
    ProfileRecord r;
    reset(r);
    return r;
}

std::string_view classify(const ProfileRecord& record, const MetaDimension& dimension) {
    std::int32_t a = record.*dimension.firstCounter;
    std::int32_t b = record.*dimension.secondCounter;
    // Equal counters, both 0 included, lean to neither option.
    if (a == b) return "Unknown";
    return a > b ? dimension.firstOption : dimension.secondOption;
}

std::array<double, 3> sensoryShares(const ProfileRecord& record) {
    // The sum wraps like the 32-bit addition it stands in for.
    auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(record.visualScore) +
                                         static_cast<std::uint32_t>(record.auditoryScore) +
                                         static_cast<std::uint32_t>(record.kinestheticScore));
    // The wrapped sum is 0 or negative when there is nothing to share or the counters overflow it,
    // and all three shares are then 0.
    if (sum <= 0) return {0.0, 0.0, 0.0};
    // One reciprocal is taken in float, then each share is computed in double. Example: counters
    // 1, 1 and 2 give r = 0.25 and shares 25, 25 and 50.
    const float r = 1.0f / static_cast<float>(sum);
    auto share = [r](std::int32_t counter) { return counter * static_cast<double>(r) * 100.0; };
    return {share(record.visualScore), share(record.auditoryScore), share(record.kinestheticScore)};
}

bool operator==(const ProfileRecord& a, const ProfileRecord& b) {
    // Every byte is compared, including those past a text's zero byte, so two records showing the
    // same texts can still differ.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const FieldInfo* fieldNamed(std::string_view name) {
    // This is a linear search by exact name; it returns nullptr when no field has that name.
    for (const FieldInfo& f : kFileFields)
        if (f.name == name) return &f;
    return nullptr;
}

const FieldInfo& fieldOf(std::int32_t ProfileRecord::*counter) {
    // A counter is found by its byte offset, taken from a zero-initialized probe object and
    // matched against each field's offsetof.
    static const ProfileRecord probe{};
    const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*counter)) -
                                                 reinterpret_cast<const char*>(&probe));
    for (const FieldInfo& f : kFileFields)
        if (f.offset == offset) return f;
    return kFileFields.front(); // every counter is a field: not reached
}

} // namespace qm
