// SPDX-License-Identifier: GPL-3.0-or-later
// The system's default printer through Qt Print Support, as a module the program loads when it first prints.
#include "print/PainterDevice.h"

#include <cmath>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstring>
#include <optional>
#include <cups/cups.h>
#include <memory>

namespace qm {

namespace {

// The queue's default resolution in dots per inch, when the print system names one.
std::optional<int> defaultResolution(cups_dest_t* dest) {
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info) return std::nullopt;
    std::optional<int> dpi;
    if (ipp_attribute_t* def = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
        ipp_res_t units = IPP_RES_PER_INCH;
        int y = 0;
        const int x = ippGetResolution(def, 0, &y, &units);
        const int perInch = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(x * 2.54)) : x;
        if (perInch >= 72 && perInch <= 9600) dpi = perInch;
    }
    cupsFreeDestInfo(info);
    return dpi;
}

class PrinterDevice : public PainterDevice {
public:
    // The page is laid out in the printer's own device pixels, at its default resolution as the print system
    // reports it (the queue's printer-resolution default, from its PPD), 600 dots per inch where it reports
    // none: so the photograph and the text come out at the size the printer gives them. (Qt reports 72 for
    // such queues, and its high resolution of 1200 printed the whole page into a quarter of the sheet.)
    Status startJob(const std::string& name) override {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) return Status::failure(Fault::NotFound, "there is no default printer");
        name_ = info.printerName().toStdString();
        int resolution = 600;
        if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, info.printerName().toUtf8().constData(), nullptr)) {
            // A queue that does not accept jobs would take this one and drop it without a word (Qt's print
            // engine does not report the refusal): it is asked first.
            const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
            const bool refuses = accepting && std::strcmp(accepting, "false") == 0;
            if (!refuses) resolution = defaultResolution(dest).value_or(resolution);
            cupsFreeDests(1, dest);
            if (refuses) return Status::failure(Fault::Refused, "the printer " + name_ + " does not accept jobs");
        }
        printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        printer_->setResolution(resolution);
        printer_->setDocName(QString::fromStdString(displayUtf8(name)));
        printer_->setFullPage(false);
        if (!printer_->isValid() || !painter_.begin(printer_.get()))
            return Status::failure(Fault::WriteFailed, "the printer " + name_ + " could not be opened");
        return {};
    }
    // The printable area in device pixels; the painter's origin is its top-left corner.
    PageSize pageSize() const override {
        const QSize size = printer_->pageLayout().paintRectPixels(printer_->resolution()).size();
        return {size.width(), size.height()};
    }
    Status endJob() override {
        if (!painter_.end())
            return Status::failure(Fault::WriteFailed, "the printer " + name_ + " did not take the page");
        return {};
    }

private:
    std::unique_ptr<QPrinter> printer_;
    std::string name_;
};

} // namespace

} // namespace qm

extern "C" Q_DECL_EXPORT qm::PrintDevice* quillmark_create_printer_device() {
    return new qm::PrinterDevice;
}
