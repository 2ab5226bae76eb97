// SPDX-License-Identifier: GPL-3.0-or-later
// The system's default printer through Qt Print Support, as a module the program loads when it first prints.
#include "print/PainterDevice.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

namespace qm {

namespace {

class PrinterDevice : public PainterDevice {
public:
    PrinterDevice() : printer_(QPrinter::HighResolution) {}
    bool startJob(const std::string& name) override {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            error_ = "there is no default printer";
            return false;
        }
        printer_.setPrinterName(info.printerName());
        printer_.setDocName(QString::fromStdString(displayUtf8(name)));
        printer_.setFullPage(false);
        if (!printer_.isValid() || !painter_.begin(&printer_)) {
            error_ = "the printer " + info.printerName().toStdString() + " could not be opened";
            return false;
        }
        return true;
    }
    // The printable area in device pixels; the painter's origin is its top-left corner.
    QSize pageSize() const override { return printer_.pageLayout().paintRectPixels(printer_.resolution()).size(); }
    bool endJob() override { return painter_.end(); }

private:
    QPrinter printer_;
};

} // namespace

} // namespace qm

extern "C" Q_DECL_EXPORT qm::PrintDevice* quillmark_create_printer_device() {
    return new qm::PrinterDevice;
}
