#include "PsychologyDialog.h"

#include "SheetText.h"
#include "TextUtil.h"

#include <array>
#include <climits>
#include <vector>

namespace qm {

namespace c = ids::Psychology;
using Counter = std::int32_t ProfileRecord::*;

namespace {

// One dimension: its list, its button and its two sides, item 0 and item 1.
struct Row {
    int list;
    int button;
    const char* item0;
    Counter counter0;
    const char* item1;
    Counter counter1;
};

using R = ProfileRecord;
const std::array<Row, 10> kRows = {{
    {c::kGoalPatternList, c::kGoalPatternScore, "Away from Pain", &R::awayScore, "Towards Pleasure", &R::towardsScore},
    {c::kTypeList, c::kTypeScore, "Logical", &R::logicalScore, "Creative", &R::creativeScore},
    {c::kDecisionMakingList, c::kDecisionMakingScore, "Thinker", &R::thinkerScore, "Feeler", &R::feelerScore},
    {c::kSocialList, c::kSocialScore, "Introvert", &R::introvertScore, "Extrovert", &R::extrovertScore},
    {c::kOutlookList, c::kOutlookScore, "Options", &R::optionsScore, "Procedures", &R::proceduresScore},
    {c::kAdaptionList, c::kAdaptionScore, "Judger", &R::judgerScore, "Perciever", &R::perceiverScore},
    {c::kSensoryManagementList, c::kSensoryManagementScore, "Sensor", &R::sensorScore, "Intuitor", &R::intuitorScore},
    {c::kEnergyList, c::kEnergyScore, "Proactive", &R::proactiveScore, "Reactive", &R::reactiveScore},
    {c::kInformationApproachList, c::kInformationApproachScore, "Global", &R::globalScore, "Detail", &R::detailScore},
    {c::kPraiseList, c::kPraiseScore, "Internal", &R::internalScore, "External", &R::externalScore},
}};

struct SensoryRow {
    int button;
    int display;
    Counter counter;
};
constexpr std::array<SensoryRow, 3> kSensoryRows = {{
    {c::kVisualScore, c::kVisualCount, &ProfileRecord::visualScore},
    {c::kAuditoryScore, c::kAuditoryCount, &ProfileRecord::auditoryScore},
    {c::kKinestheticScore, c::kKinestheticCount, &ProfileRecord::kinestheticScore},
}};

struct ResetEntry {
    const char* text;
    std::vector<Counter> counters;
};

const std::vector<ResetEntry>& resetEntries() {
    static const std::vector<ResetEntry> entries = [] {
        std::vector<ResetEntry> e = {
            {"Goal Pattern", {&R::awayScore, &R::towardsScore}},
            {"Type", {&R::creativeScore, &R::logicalScore}},
            {"Decision Making", {&R::thinkerScore, &R::feelerScore}},
            {"Social", {&R::introvertScore, &R::extrovertScore}},
            {"Outlook", {&R::optionsScore, &R::proceduresScore}},
            {"Adaption", {&R::judgerScore, &R::perceiverScore}},
            {"Sensory Management", {&R::sensorScore, &R::intuitorScore}},
            {"Energy", {&R::proactiveScore, &R::reactiveScore}},
            {"Information Approach", {&R::globalScore, &R::detailScore}},
            {"Praise", {&R::internalScore, &R::externalScore}},
            {"Sensory Statistics", {&R::visualScore, &R::auditoryScore, &R::kinestheticScore}},
            {"- ALL -", {}},
        };
        for (std::size_t i = 0; i < 11; ++i) // "- ALL -": every counter of the other entries
            e[11].counters.insert(e[11].counters.end(), e[i].counters.begin(), e[i].counters.end());
        return e;
    }();
    return entries;
}

// "Away from Pain (%i)": signed, as the record holds it.
std::string sideText(const char* side, std::int32_t count) {
    return std::string(side) + " (" + formatInt(count) + ")";
}

// One more, never wrapping past the largest count to a negative one.
void addOne(std::int32_t& counter) {
    if (counter < INT32_MAX) ++counter;
}

} // namespace

PsychologyDialog::PsychologyDialog(AppState& state, ProfileSheet& sheet, QWidget* owner)
    : ui::Dialog(c::kTemplate, owner), state_(state), sheet_(sheet) {}

void PsychologyDialog::initialise() {
    changed_ = false;
    listReset(c::kResetList);
    int position = 0;
    for (const ResetEntry& e : resetEntries())
        listInsert(c::kResetList, position++, e.text);
    listSelect(c::kResetList, 0);
    state_.workRecord = state_.table.getProfile(state_.currentIndex);
    for (const SensoryRow& s : kSensoryRows)
        setItemText(s.display, formatInt(state_.workRecord.*s.counter));
    for (std::size_t row = 0; row < kRows.size(); ++row)
        fillRow(row, -1);
}

// The row's two items with their counts.
// `selection` -1 picks the side with more (item 1 on a tie); -2 selects nothing.
void PsychologyDialog::fillRow(std::size_t index, int selection) {
    const Row& row = kRows[index];
    const ProfileRecord& r = state_.workRecord;
    listReset(row.list);
    listInsert(row.list, 0, sideText(row.item0, r.*row.counter0));
    listInsert(row.list, 1, sideText(row.item1, r.*row.counter1));
    if (selection == -1) selection = r.*row.counter0 > r.*row.counter1 ? 0 : 1;
    if (selection >= 0) listSelect(row.list, selection);
}

void PsychologyDialog::scoreRow(std::size_t index) {
    const Row& row = kRows[index];
    changed_ = true;
    state_.workRecord = state_.table.getProfile(state_.currentIndex);
    const int side = listSelection(row.list);
    if (side == 0) addOne(state_.workRecord.*row.counter0);
    if (side == 1) addOne(state_.workRecord.*row.counter1);
    fillRow(index, side == 0 || side == 1 ? side : -2); // stays on the side just scored; -2: none
    state_.table.putProfile(state_.workRecord, state_.currentIndex);
}

void PsychologyDialog::scoreSensory(int button) {
    for (const SensoryRow& s : kSensoryRows) {
        if (s.button != button) continue;
        changed_ = true;
        state_.workRecord = state_.table.getProfile(state_.currentIndex);
        addOne(state_.workRecord.*s.counter);
        state_.table.putProfile(state_.workRecord, state_.currentIndex);
        setItemText(s.display, formatInt(state_.workRecord.*s.counter));
    }
}

void PsychologyDialog::reset() {
    changed_ = true;
    state_.workRecord = state_.table.getProfile(state_.currentIndex);
    const int chosen = listSelection(c::kResetList);
    if (chosen >= 0 && chosen < static_cast<int>(resetEntries().size()))
        for (Counter counter : resetEntries()[static_cast<std::size_t>(chosen)].counters)
            state_.workRecord.*counter = 0;
    state_.table.putProfile(state_.workRecord, state_.currentIndex);
    initialise();
    changed_ = true; // a reset is a change, even of counters that were 0
}

void PsychologyDialog::onCommand(int id, int /*code*/) {
    if (id == c::kReset) {
        reset();
        return;
    }
    for (std::size_t row = 0; row < kRows.size(); ++row)
        if (id == kRows[row].button) {
            scoreRow(row);
            return;
        }
    scoreSensory(id); // nothing for any other id: a list's selection, Enter, Escape
}

void PsychologyDialog::onClose() {
    if (changed_) {
        const ProfileDate now = today(); // the date of closing
        state_.workRecord = state_.table.getProfile(state_.currentIndex);
        state_.workRecord.maintained = now;
        state_.table.putProfile(state_.workRecord, state_.currentIndex);
        sheet_.showProfile(state_.currentIndex);
        state_.saveDatabase(); // a failure is told there; the new counts stay in memory
    }
    endDialog();
}

} // namespace qm
