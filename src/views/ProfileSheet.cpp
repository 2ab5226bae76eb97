// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ProfileSheet.h"

#include "model/SheetText.h"
#include "model/TextUtil.h"

namespace qm {

ProfileSheet::ProfileSheet(ui::Dialog& window, const ProfileTable& table) : window_(window), table_(table) {}

void ProfileSheet::showProfile(std::int32_t index) {
    showsProfile_ = true;
    const ProfileRecord record = table_.getProfile(index);
    window_.setItemText(ids::MainWindow::kGeneralText, generalText(record, today()));
    window_.setItemText(ids::MainWindow::kAcademicText, academicText(record));

    const std::string_view path = textOf(record.photoPath);
    // The file the name shows: one stored in Windows-1252 names the file that its UTF-8 names here.
    if (path.empty() || path == kNotAvailable || !composePhoto(displayUtf8(path))) {
        // No photograph, or a file that is missing or not a readable picture: the placeholder shows.
        photoImage_.reset();
        window_.showItem(ids::MainWindow::kPhotoPlaceholder, true);
        window_.updatePainting();
    }

    window_.setItemText(ids::MainWindow::kMaintainedText, maintainedText(record));
    window_.setItemText(ids::MainWindow::kPsychologyText, psychologyText(record));
}

std::int32_t ProfileSheet::showByDisplayName(std::string_view name) {
    std::int32_t index = table_.findByDisplayName(name).index;
    showProfile(index);
    return index;
}

} // namespace qm
