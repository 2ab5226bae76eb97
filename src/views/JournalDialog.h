// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Options > Profile Journal: the shown profile's journal, newest first, with notes, Undo of the newest
// observation, and a picture of the profile: the ten dimensions as diverging bars, the sensory shares, and
// each dimension's lean over time from the journal.
#include "journal/Journal.h"
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"
#include "workspace/Workspace.h"

#include <QImage>

namespace qm {

// The picture of a profile and its journal (newest first), drawn into `area`.
void paintProfilePicture(QPainter& painter, const QRect& area, const ProfileRecord& record,
                         const std::vector<JournalEntry>& newestFirst);
// One line of the entry list: "2026-12-13 09:30  scored awayScore 1 > 2  (note)".
std::string journalLine(const JournalEntry& entry);

class ProfileJournalDialog : public ui::Dialog {
public:
    ProfileJournalDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner);
    // The picture alone, as "Save Picture" writes it: SVG when the name ends in ".svg", else PNG; false when
    // it could not be written.
    bool savePicture(const std::string& file) const;
    const std::vector<JournalEntry>& entries() const { return entries_; }

protected:
    void onInit() override { refill(); }
    void onCommand(int id, int code) override;
    void onPaint(QPainter& painter) override;

private:
    void refill();
    QRect pictureArea() const;

    Workspace& workspace_;
    ProfileSheet& sheet_;
    std::vector<JournalEntry> entries_;
};

} // namespace qm
