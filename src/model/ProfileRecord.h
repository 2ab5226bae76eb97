// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One person's profile: a plain fixed-size value copied whole between the table, the dialogs and the file.
#include <array>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qm {

struct ProfileDate {
    std::int32_t day;
    std::int32_t month;
    std::int32_t year;
};

struct ProfileRecord {
    ProfileDate maintained;
    char photoPath[260];
    char firstNames[256];
    char lastName[256];
    std::int32_t gender;
    ProfileDate birthDate;
    char location[256];
    char birthOrigin[256];
    char nationality[256];
    char work[256];
    char education[256];
    char primaryGoals[256];
    char secondaryGoals[256];
    std::int32_t optionsScore;
    std::int32_t proceduresScore;
    std::int32_t towardsScore;
    std::int32_t awayScore;
    std::int32_t introvertScore;
    std::int32_t extrovertScore;
    std::int32_t creativeScore;
    std::int32_t logicalScore;
    std::int32_t visualScore;
    std::int32_t auditoryScore;
    std::int32_t kinestheticScore;
    std::int32_t judgerScore;
    std::int32_t perceiverScore;
    std::int32_t thinkerScore;
    std::int32_t feelerScore;
    std::int32_t sensorScore;
    std::int32_t intuitorScore;
    std::int32_t proactiveScore;
    std::int32_t reactiveScore;
    std::int32_t globalScore;
    std::int32_t detailScore;
    std::int32_t internalScore;
    std::int32_t externalScore;
};

static_assert(std::is_trivially_copyable_v<ProfileRecord>);
static_assert(std::is_standard_layout_v<ProfileRecord>);

inline constexpr std::string_view kNotAvailable = "N/A";

inline constexpr std::array<std::string_view, 5> kGenderNames = {"Unknown", "Male", "Female", "M->F", "F->M"};

// The gender's name, or an empty view for a code outside 0..4.
std::string_view genderName(std::int32_t gender);

struct MetaDimension {
    std::string_view label;
    std::string_view firstOption;
    std::string_view secondOption;
    std::int32_t ProfileRecord::*firstCounter;
    std::int32_t ProfileRecord::*secondCounter;
};

// The ten dimensions in display order.
extern const std::array<MetaDimension, 10> kMetaDimensions;

struct SensoryCounter {
    std::string_view label;
    std::int32_t ProfileRecord::*counter;
};
extern const std::array<SensoryCounter, 3> kSensoryCounters;

// Every field of the record with its name, in the order of the database file's line.
enum class FieldKind { Number, Text, OptionalText };
struct FieldInfo {
    std::string_view name; // "maintained.day", "photoPath", "optionsScore", ...
    FieldKind kind;
    std::size_t offset;
    std::size_t width; // bytes of a text field including its terminator; 4 for a number
};
extern const std::array<FieldInfo, 40> kFileFields;

inline std::int32_t& numberAt(ProfileRecord& r, const FieldInfo& f) {
    return *reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(&r) + f.offset);
}
inline std::int32_t numberAt(const ProfileRecord& r, const FieldInfo& f) {
    return *reinterpret_cast<const std::int32_t*>(reinterpret_cast<const char*>(&r) + f.offset);
}
inline char* textAt(ProfileRecord& r, const FieldInfo& f) {
    return reinterpret_cast<char*>(&r) + f.offset;
}
inline const char* textAt(const ProfileRecord& r, const FieldInfo& f) {
    return reinterpret_cast<const char*>(&r) + f.offset;
}
std::string_view textView(const ProfileRecord& r, const FieldInfo& f);
// The field a counter is stored as ("awayScore" for &ProfileRecord::awayScore).
const FieldInfo& fieldOf(std::int32_t ProfileRecord::*counter);
// The field of this name, as the export names it ("work", "birthDate.year"); none for another name.
const FieldInfo* fieldNamed(std::string_view name);

// One vocabulary of a field's value as text, as the journal's entries and the sync folder's changes carry it:
// Undo and the merge read and set fields only through these.
// The value as text: a number in decimal, a text as stored.
std::string fieldText(const ProfileRecord& r, const FieldInfo& f);
// Sets the field from such a text: a number from its leading digits, a text cut to the field's width.
void setFieldText(ProfileRecord& r, const FieldInfo& f, std::string_view text);
// What a change of a number field from `before` to `after` (as text) added: negative when it took away.
std::int64_t differenceOf(std::string_view before, std::string_view after);
// Adds `difference` to a number field, the result kept between `floor` and the largest number (never wrapping).
void changeNumberBy(ProfileRecord& r, const FieldInfo& f, std::int64_t difference, std::int32_t floor = INT32_MIN);

// A counter of the sheet (a meta dimension's option or a sense): scored, reset, and added to by a difference.
bool isCounterField(const FieldInfo& f);
// Whether `text` is a value of the field as fieldText writes it: a number in decimal within 32 bits (a '-' for a
// negative one, no other sign, no leading zero), a text shorter than the field without a zero byte. Anything
// else would be read as another value (a number wrapped in 32 bits, a text cut), so it is not a value at all.
bool isFieldText(const FieldInfo& f, std::string_view text);
// The limits typed input is held to, which the window and the tool apply (a value from elsewhere, another
// machine's change among them, is held to them too): a day 0 to 31 and a month 0 to 12 (0: not known), a gender
// among kGenderNames, first names never empty (empty ones free the slot).
inline constexpr std::int32_t kLastDay = 31;
inline constexpr std::int32_t kLastMonth = 12;
// Whether a person can give the field this value: one of its form (isFieldText) within those limits.
bool isTypedValue(const FieldInfo& f, std::string_view text);

bool isFree(const ProfileRecord& record);
void reset(ProfileRecord& record);
ProfileRecord resetRecord();

// The first option, the second option, or "Unknown" on a tie; counters compare as signed values.
std::string_view classify(const ProfileRecord& record, const MetaDimension& dimension);

// Visual, auditory and kinesthetic shares in percent.
std::array<double, 3> sensoryShares(const ProfileRecord& record);

bool operator==(const ProfileRecord& a, const ProfileRecord& b);

} // namespace qm
