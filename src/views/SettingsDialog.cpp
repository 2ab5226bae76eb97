// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SettingsDialog.h"

#include "model/TextUtil.h"
#include "views/Outcomes.h"

namespace qm {

namespace c = ids::Settings;

SettingsDialog::SettingsDialog(Workspace& workspace, ui::Owner owner)
    : ui::Dialog(c::kTemplate, owner), workspace_(workspace) {}

std::int32_t SettingsDialog::capacityOf(const std::string& text) {
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(ch - '0'), 0xFFFFFFFFu);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void SettingsDialog::onInit() {
    const SettingsSource& s = workspace_.settings();
    setChecked(c::kCompress, switchOn(s.readInt(kCompress)));
    setChecked(c::kCrypt, switchOn(s.readInt(kCrypt)));
    const std::int32_t capacity = s.readInt(kMaxProfiles);
    setItemText(c::kMaxProfiles, formatInt(capacity > 0 ? capacity : kDefaultCapacity));
    setItemText(c::kDatabaseName, databaseFileName(s));
    setItemText(c::kXorPass, s.readString(kXorPass));
}

void SettingsDialog::onCommand(int id, int /*code*/) {
    if (id != c::kSave) return; // a click on a check box, Escape: nothing
    // All five, changed or not, in this order; then the database rewritten under them.
    std::vector<SettingValue> values = {
        {kCompress, isChecked(c::kCompress) ? "1" : "0"},
        {kCrypt, isChecked(c::kCrypt) ? "1" : "0"},
        {kMaxProfiles, formatInt(capacityOf(itemText(c::kMaxProfiles, 256)))},
        {kDatabaseName, itemText(c::kDatabaseName, 256)},
        {kXorPass, itemText(c::kXorPass, 256)},
    };
    // A capacity that would not hold every stored profile is taken only when the user says so; the answer
    // that Enter gives keeps the capacity as it was.
    const std::int32_t capacity = capacityOf(itemText(c::kMaxProfiles, 256));
    if (const std::int32_t notFitting = workspace_.profilesNotFitting(capacity); notFitting > 0) {
        const std::string question =
            "MaxProfiles " + formatInt(capacityFromSetting(capacity)) + " does not hold " + formatInt(notFitting) +
            " of the " + formatInt(workspace_.table().usedCount()) + " profiles: from the next start only the first " +
            formatInt(capacityFromSetting(capacity)) +
            " are read, and the others are kept only in a backup of the database.\n\nStore it anyway?";
        if (!ui::askYesNo(this, question, "Quillmark")) {
            std::optional<std::string> previous = workspace_.settings().storedText(kMaxProfiles);
            if (previous)
                values[2].text = *previous;
            else
                values.erase(values.begin() + 2);
        }
    }
    applySettingsOrTell(workspace_, values);
    endDialog(); // closes whether or not the values could be stored
}

} // namespace qm
