// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The profile sheet on the main window: four texts and the photograph panel.
#include "ui/Dialog.h"
#include "model/ProfileTable.h"
#include "print/PrintDevice.h"

#include <optional>
#include <string_view>
#ifndef _WIN32
#include <QImage>
#include <QRect>
#endif

namespace qm {

// The photograph panel: a canvas laid where the placeholder control is, inside its edge (at 22, 25 without one,
// as the template places it), whose top-left kPrintPhotoWidth x kPrintPhotoHeight pixels hold the photograph.
inline constexpr int kPhotoPanelLeft = 22, kPhotoPanelTop = 25;
inline constexpr int kPhotoPanelWidth = 201, kPhotoPanelHeight = 176;

// The off-screen photograph: an image in the screen's format (a device-dependent bitmap on Windows).
#ifdef _WIN32
using PhotoImage = ui::Bitmap;
#else
using PhotoImage = QImage;
#endif

class ProfileSheet {
public:
    ProfileSheet(ui::Dialog& window, const ProfileTable& table);

    // Renders the profile at `index` into the window's controls and the photograph panel.
    void showProfile(std::int32_t index);
    // Looks the display name up and shows the result (slot 0 when nothing matched); returns the index shown.
    std::int32_t showByDisplayName(std::string_view name);
    // Whether a profile was shown yet (the sheet shows its labels alone until one is).
    bool showsProfile() const { return showsProfile_; }
    // Draws the frame and the photograph when one is shown; nothing otherwise.
    void paintPhoto(ui::Painter& painter) const;

    // The panel's canvas, the photograph in its top-left corner; none without a photograph.
    const std::optional<PhotoImage>& photoImage() const { return photoImage_; }
    // The same canvas as plain pixels, as the printed page takes it.
    std::optional<PagePicture> photoPixels() const;
#ifndef _WIN32
    // The etched frame around the photograph, in client pixels (right and bottom exclusive).
    QRect photoFrame() const;
    static const QImage& placeholder();
#endif

private:
    // Loads the picture file and makes it the shown photograph; false when the file is missing or not a
    // readable picture.
    bool composePhoto(std::string_view path);

    ui::Dialog& window_;
    const ProfileTable& table_;
    std::optional<PhotoImage> photoImage_;
    bool showsProfile_ = false;
};

} // namespace qm
