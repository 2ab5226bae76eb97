// SPDX-License-Identifier: GPL-3.0-or-later
// The system's default printer through Qt Print Support, as a module the program loads when it first prints.
#include "print/PainterDevice.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstring>
#include <cups/cups.h>
#include <memory>

namespace qm {

namespace {

class PrinterDevice : public PainterDevice {
public:
    // The page is laid out in the printer's device pixels at the resolution Qt reports for it, 600 dots per
    // inch where it reports none (Qt's CUPS support reports 72 for a queue whose PPD names its own default):
    // no longer at Qt's 1200, which printed the whole page into the top quarter of the sheet.
    bool startJob(const std::string& name) override {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            error_ = "there is no default printer";
            return false;
        }
        // A queue that does not accept jobs would take this one and drop it without a word (Qt's print engine
        // does not report the refusal): it is asked first.
        if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, info.printerName().toUtf8().constData(), nullptr)) {
            const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
            const bool refuses = accepting && std::strcmp(accepting, "false") == 0;
            cupsFreeDests(1, dest);
            if (refuses) {
                error_ = "the printer " + info.printerName().toStdString() + " does not accept jobs";
                return false;
            }
        }
        // Made for that printer, so that it starts at the printer's own default resolution.
        printer_ = std::make_unique<QPrinter>(info, QPrinter::PrinterResolution);
        if (printer_->resolution() <= 72) printer_->setResolution(600);
        printer_->setDocName(QString::fromStdString(displayUtf8(name)));
        printer_->setFullPage(false);
        if (!printer_->isValid() || !painter_.begin(printer_.get())) {
            error_ = "the printer " + info.printerName().toStdString() + " could not be opened";
            return false;
        }
        return true;
    }
    // The printable area in device pixels; the painter's origin is its top-left corner.
    QSize pageSize() const override { return printer_->pageLayout().paintRectPixels(printer_->resolution()).size(); }
    bool endJob() override { return painter_.end(); }

private:
    std::unique_ptr<QPrinter> printer_;
};

} // namespace

} // namespace qm

extern "C" Q_DECL_EXPORT qm::PrintDevice* quillmark_create_printer_device() {
    return new qm::PrinterDevice;
}
