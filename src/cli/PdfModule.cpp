// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PdfModule.h"
#include "io/DatabaseFiles.h"
#include "model/SheetText.h"
#include "model/TextUtil.h"
#include "print/BriefPage.h"
#include "print/CardPhoto.h"
#include "print/PainterDevice.h"
#include "print/Printout.h"
#include "print/Printout_qt.h"

#include <QGuiApplication>

namespace {
// A page is drawn without a window: Qt's offscreen platform gives the fonts.
struct OffscreenApplication {
    // Set before the application below is made, as members are made in order.
    bool offscreen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[14] = "quillmark-cli";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
};
} // namespace

extern "C" __attribute__((visibility("default"))) void quillmark_print_pdf(qm::cli::PdfJob* job) {
    using namespace qm;
    const OffscreenApplication application;

    const ProfileRecord& r = *job->record;
    SheetPage page{displayUtf8(textOf(r.firstNames)),
                   displayUtf8(textOf(r.lastName)),
                   generalText(r, today()),
                   psychologyText(r),
                   academicText(r),
                   std::nullopt};
    if (std::optional<QImage> photo = sheetPhoto(displayUtf8(textOf(r.photoPath)))) page.photo = pagePictureOf(*photo);
    auto device = pdfDevice(job->file, filesNeverWrittenOver(job->database));
    job->result = printSheet(page, *device).status;
}

extern "C" __attribute__((visibility("default"))) void quillmark_brief_pdf(qm::cli::BriefJob* job) {
    using namespace qm;
    const OffscreenApplication application;
    std::optional<PagePicture> photo;
    if (std::optional<QImage> read = sheetPhoto(displayUtf8(job->brief->photoPath))) photo = pagePictureOf(*read);
    auto device = pdfDevice(job->file, filesNeverWrittenOver(job->database));
    job->result = printBrief(briefPageOf(*job->brief, std::move(photo)), *device).status;
}

// No application object: Qt's image readers need none, and a thread of an import may call it.
extern "C" __attribute__((visibility("default"))) void quillmark_sheet_photo(qm::cli::PhotoJob* job) {
    qm::Expected<std::string> file = qm::sheetPhotoFileOf(job->encoded);
    if (file.ok())
        job->file = std::move(*file);
    else
        job->result = file.status();
}
