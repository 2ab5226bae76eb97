// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/PsychologyDialog.h"

#include "model/SheetText.h"
#include "model/TextUtil.h"
#include "views/Outcomes.h"

#include <array>
#include <vector>

namespace qm {

namespace c = ids::Psychology;
using Counter = std::int32_t ProfileRecord::*;

namespace {

// Each dimension's list and button, in the model's display order of the dimensions.
struct RowControls {
    int list;
    int button;
};
constexpr std::array<RowControls, 10> kRowControls = {{
    {c::kGoalPatternList, c::kGoalPatternScore},
    {c::kTypeList, c::kTypeScore},
    {c::kDecisionMakingList, c::kDecisionMakingScore},
    {c::kSocialList, c::kSocialScore},
    {c::kOutlookList, c::kOutlookScore},
    {c::kAdaptionList, c::kAdaptionScore},
    {c::kSensoryManagementList, c::kSensoryManagementScore},
    {c::kEnergyList, c::kEnergyScore},
    {c::kInformationApproachList, c::kInformationApproachScore},
    {c::kPraiseList, c::kPraiseScore},
}};
static_assert(kRowControls.size() == kMetaDimensions.size());

// Each sensory counter's button and display, in the model's order.
struct SensoryControls {
    int button;
    int display;
};
constexpr std::array<SensoryControls, 3> kSensoryControls = {{
    {c::kVisualScore, c::kVisualCount},
    {c::kAuditoryScore, c::kAuditoryCount},
    {c::kKinestheticScore, c::kKinestheticCount},
}};
static_assert(kSensoryControls.size() == kSensoryCounters.size());

// "Away from Pain (%i)": signed, as the record holds it.
std::string sideText(std::string_view side, std::int32_t count) {
    return std::string(side) + " (" + formatInt(count) + ")";
}

} // namespace

PsychologyDialog::PsychologyDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner)
    : ui::Dialog(c::kTemplate, owner), workspace_(workspace), sheet_(sheet) {}

void PsychologyDialog::initialise() {
    changed_ = false;
    listReset(c::kResetList);
    int position = 0;
    for (const ResetGroup& g : resetGroups())
        listInsert(c::kResetList, position++, g.label);
    listSelect(c::kResetList, 0);
    const ProfileRecord r = workspace_.currentProfile();
    for (std::size_t i = 0; i < kSensoryControls.size(); ++i)
        setItemText(kSensoryControls[i].display, formatInt(r.*kSensoryCounters[i].counter));
    for (std::size_t row = 0; row < kRowControls.size(); ++row)
        fillRow(row, -1);
}

// The row's two items with their counts.
// `selection` -1 picks the side with more (item 1 on a tie); -2 selects nothing.
void PsychologyDialog::fillRow(std::size_t index, int selection) {
    const MetaDimension& d = kMetaDimensions[index];
    const int list = kRowControls[index].list;
    const ProfileRecord r = workspace_.currentProfile();
    listReset(list);
    listInsert(list, 0, sideText(d.firstOption, r.*d.firstCounter));
    listInsert(list, 1, sideText(d.secondOption, r.*d.secondCounter));
    if (selection == -1) selection = r.*d.firstCounter > r.*d.secondCounter ? 0 : 1;
    if (selection >= 0) listSelect(list, selection);
}

void PsychologyDialog::scoreRow(std::size_t index) {
    const MetaDimension& d = kMetaDimensions[index];
    changed_ = true;
    const int side = listSelection(kRowControls[index].list);
    if (side == 0) workspace_.score(d.firstCounter);
    if (side == 1) workspace_.score(d.secondCounter);
    fillRow(index, side == 0 || side == 1 ? side : -2); // stays on the side just scored; -2: none
}

void PsychologyDialog::scoreSensory(int button) {
    for (std::size_t i = 0; i < kSensoryControls.size(); ++i) {
        if (kSensoryControls[i].button != button) continue;
        changed_ = true;
        workspace_.score(kSensoryCounters[i].counter);
        setItemText(kSensoryControls[i].display, formatInt(workspace_.currentProfile().*kSensoryCounters[i].counter));
    }
}

void PsychologyDialog::reset() {
    const int chosen = listSelection(c::kResetList);
    if (chosen >= 0 && chosen < static_cast<int>(resetGroups().size()))
        workspace_.resetCounters(resetGroups()[static_cast<std::size_t>(chosen)].counters);
    initialise();
    changed_ = true; // a reset is a change, even of counters that were 0
}

void PsychologyDialog::onCommand(int id, int /*code*/) {
    if (id == c::kReset) {
        reset();
        return;
    }
    for (std::size_t row = 0; row < kRowControls.size(); ++row)
        if (id == kRowControls[row].button) {
            scoreRow(row);
            return;
        }
    scoreSensory(id); // nothing for any other id: a list's selection, Enter, Escape
}

void PsychologyDialog::onClose() {
    if (changed_) {
        workspace_.stampMaintained(today()); // the date of closing
        sheet_.showProfile(workspace_.currentIndex());
        saveOrTell(workspace_); // a failure is told there; the new counts stay in memory
    }
    endDialog();
}

} // namespace qm
