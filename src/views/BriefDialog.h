// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Options > Brief...: the brief of the profile on the sheet, shown as the page it prints (print/BriefPage.h drawn
// onto an image and scaled to the window), with Print (the default printer, as File > Print) and Save PDF...
#include "print/BriefPage.h"
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"
#include "workspace/Workspace.h"

#include <functional>
#include <memory>
#include <string>

namespace qm {

// Where the page is shown, in dialog units: above the line that says whether it holds the brief whole.
inline constexpr int kBriefPageLeft = 5, kBriefPageTop = 5, kBriefPageWidth = 276, kBriefPageHeight = 360;
// The meetings a brief recalls.
inline constexpr int kBriefMeetings = 5;
inline constexpr std::string_view kNoProfileForBrief =
    "No profile is shown on the sheet. Select one with File > Select Profile, then ask for its brief.";

// The line under the page.
std::string briefSummary(int leftOut);

class BriefDialog : public ui::Dialog {
public:
    BriefDialog(Workspace& workspace, BriefPage page, ui::Owner owner);
    BriefDialog(const BriefDialog&) = delete;
    BriefDialog& operator=(const BriefDialog&) = delete;

    // Options > Brief...: the brief of the profile on the sheet, its photograph as the sheet shows it; with none
    // shown, or a brief that cannot be made, that is told instead.
    static void run(Workspace& workspace, ProfileSheet& sheet, ui::Dialog& owner);

    const BriefPage& page() const { return page_; }
    // The lines the window's page leaves out at its end.
    int leftOut() const { return leftOut_; }

    // Tests answer the chooser of Save PDF... here (a file's name, or nothing for a cancel); none: the
    // platform's chooser.
    using FileHook = std::function<std::string()>;
    static void setFileHook(FileHook hook);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;
    void onPaint(ui::Painter& painter) override;

private:
    void print();
    void savePdf();

    // What each platform does (BriefDialog_qt.cpp, BriefDialog_win.cpp): the page drawn onto the window's image
    // (the lines it left out), that image painted scaled into the page's place, the chooser of a PDF file's
    // name, and the page written there as a PDF.
    struct PageImage;
    int drawPage();
    void paintPage(ui::Painter& painter) const;
    static std::string askPdfFile(ui::Dialog& owner);
    Status writePdf(const std::string& file) const;

    Workspace& workspace_;
    BriefPage page_;
    std::shared_ptr<PageImage> image_; // shared: its type is the platform file's alone
    int leftOut_ = 0;
};

} // namespace qm
