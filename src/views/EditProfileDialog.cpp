// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/EditProfileDialog.h"

#include "model/SheetText.h"
#include "model/TextUtil.h"
#include "views/Outcomes.h"
#include "workspace/Messages.h"

#include <cstring>

namespace qm {

namespace c = ids::EditProfile;

namespace {

constexpr int kYearsListed = 261;

// The texts edited as they are, each with its field.
struct TextField {
    int id;
    char* (*field)(ProfileRecord&);
};
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a member's name, which takes no parentheses
#define QM_TEXT(member) [](ProfileRecord& r) -> char* { return r.member; }
const TextField kTextFields[] = {
    {c::kFirstNames, QM_TEXT(firstNames)},
    {c::kLastName, QM_TEXT(lastName)},
    {c::kLocation, QM_TEXT(location)},
    {c::kBirthOrigin, QM_TEXT(birthOrigin)},
    {c::kNationality, QM_TEXT(nationality)},
    {c::kWork, QM_TEXT(work)},
    {c::kEducation, QM_TEXT(education)},
    {c::kPrimaryGoals, QM_TEXT(primaryGoals)},
    {c::kSecondaryGoals, QM_TEXT(secondaryGoals)},
};
#undef QM_TEXT

// An edit's digits as a number; more than any day or month can be stays more (never wraps to a small one).
std::uint64_t digitsValue(const std::string& text) {
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(ch - '0'), 1u << 31);
    }
    return value;
}

// "%u" of a stored day or month, as an unsigned edit shows it.
std::string unsignedText(std::int32_t value) {
    return std::to_string(static_cast<std::uint32_t>(value));
}

} // namespace

std::string EditProfileDialog::photoNameOf(std::string_view path) {
    if (path == kNotAvailable) return {};
    std::size_t slash = path.find('/', 1);
    if (slash == std::string_view::npos) return {};
    std::string_view name = path.substr(slash + 1);
    std::size_t dot = name.find_first_not_of('.');
    if (dot != std::string_view::npos) dot = name.find('.', dot);
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name.substr(0, utf8SafeCut(name, 63)));
}

EditProfileDialog::EditProfileDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner)
    : ui::Dialog(c::kTemplate, owner), workspace_(workspace), sheet_(sheet) {}

void EditProfileDialog::onInit() {
    ProfileRecord r = workspace_.currentProfile(); // every byte of it

    for (const TextField& f : kTextFields) {
        const char* field = f.field(r);
        setItemText(f.id, std::string_view(field, ::strnlen(field, 256)));
        limitText(f.id, 255); // what the field stores
    }
    for (int i = 0; i < static_cast<int>(kGenderNames.size()); ++i)
        listInsert(c::kGender, i, kGenderNames[static_cast<std::size_t>(i)]); // by position: never sorted
    genderShown_ = r.gender >= 0 && r.gender < static_cast<int>(kGenderNames.size()) ? r.gender : -1;
    listSelect(c::kGender, genderShown_);

    setItemText(c::kBirthDay, unsignedText(r.birthDate.day));
    setItemText(c::kBirthMonth, unsignedText(r.birthDate.month));

    const std::int32_t thisYear = today().year;
    for (int i = 0; i < kYearsListed; ++i)
        listInsert(c::kBirthYear, i, formatInt(thisYear - i));
    // The first entry that begins with the stored year's digits, from the second entry on, then the first.
    const std::string stored = formatInt(r.birthDate.year);
    yearShown_ = -1;
    for (int k = 1; k <= kYearsListed && yearShown_ < 0; ++k) {
        const int i = k % kYearsListed;
        if (listText(c::kBirthYear, i).starts_with(stored)) yearShown_ = i;
    }
    listSelect(c::kBirthYear, yearShown_);

    photoShown_ = photoNameOf(textOf(r.photoPath));
    setItemText(c::kPhotoName, photoShown_);
    limitText(c::kPhotoName, 63);
}

void EditProfileDialog::onCommand(int id, int /*code*/) {
    if (id == c::kSave) {
        save();
    } else if (id == c::kCancel) {
        endDialog(); // nothing is stored
    }
    // Any other command, Enter and Escape among them, is ignored.
}

void EditProfileDialog::save() {
    const std::string day = itemText(c::kBirthDay, 256), month = itemText(c::kBirthMonth, 256);
    if (digitsValue(day) > kLastDay) {
        ui::messageBox(this, "Invalid Day (DOB)", kErrorCaption);
        return;
    }
    if (digitsValue(month) > kLastMonth) {
        ui::messageBox(this, "Invalid Month (DOB)", kErrorCaption);
        return;
    }
    ProfileRecord r = workspace_.currentProfile();
    // Texts as typed; a text not changed reads back as the bytes it was shown from.
    for (const TextField& f : kTextFields)
        copyText(f.field(r), 256, itemText(f.id, 256));

    const int gender = listSelection(c::kGender);
    if (gender != genderShown_) r.gender = gender;
    r.birthDate.day = static_cast<std::int32_t>(digitsValue(day));
    r.birthDate.month = static_cast<std::int32_t>(digitsValue(month));
    const int year = listSelection(c::kBirthYear);
    if (year != yearShown_) r.birthDate.year = year < 0 ? 0 : parseLeadingInt(listText(c::kBirthYear, year));

    const std::string photo = itemText(c::kPhotoName, 64);
    if (photo != photoShown_) {
        if (photo.empty())
            copyText(r.photoPath, "");
        else
            copyText(r.photoPath, "images/" + photo + ".bmp");
    }

    workspace_.putCurrent(r);
    sheet_.showProfile(workspace_.currentIndex());
    saveOrTell(workspace_); // a failure is told there; the edit stays in memory and on the sheet
    endDialog();
}

} // namespace qm
