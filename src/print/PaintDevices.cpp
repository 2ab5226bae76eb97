// The PDF file device, and the loading of the printer's device.
#include "PainterDevice.h"
#include "Printout.h"

#include "TextUtil.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace qm {

namespace {

class PdfDevice : public PainterDevice {
public:
    explicit PdfDevice(const std::string& path) : file_(QString::fromStdString(path)) {}
    bool startJob(const std::string& name) override {
        if (!file_.open(QIODevice::WriteOnly)) {
            error_ = "cannot write " + file_.fileName().toStdString() + ": " + file_.errorString().toStdString();
            return false;
        }
        writer_ = std::make_unique<QPdfWriter>(&file_);
        writer_->setResolution(600);
        writer_->setTitle(QString::fromStdString(displayUtf8(name)));
        const bool inches = QLocale::system().measurementSystem() != QLocale::MetricSystem;
        writer_->setPageLayout(QPageLayout(QPageSize(inches ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                                           QMarginsF(0, 0, 0, 0)));
        return painter_.begin(writer_.get());
    }
    QSize pageSize() const override { return writer_->pageLayout().paintRectPixels(600).size(); }
    bool endJob() override {
        if (!painter_.end()) return false;
        writer_.reset();
        return file_.commit(); // the file appears whole, or stays as it was
    }

private:
    QSaveFile file_;
    std::unique_ptr<QPdfWriter> writer_;
};

} // namespace

std::unique_ptr<PrintDevice> defaultPrinterDevice() {
    // The printer's device lives in a module of its own, loaded when the first page is printed: Qt Print
    // Support is then read from disk only by those who print, and every start stays quick.
    using Create = PrintDevice* (*)();
    static Create create = [] {
        QStringList candidates = {QCoreApplication::applicationDirPath() + QStringLiteral("/libquillmark_printer.so"),
                                  QStringLiteral(QM_PRINTER_MODULE_INSTALLED), QStringLiteral(QM_PRINTER_MODULE_BUILT)};
        for (const QString& path : candidates) {
            QLibrary module(path);
            if (auto f = reinterpret_cast<Create>(module.resolve("quillmark_create_printer_device"))) return f;
        }
        return static_cast<Create>(nullptr);
    }();
    return std::unique_ptr<PrintDevice>(create ? create() : nullptr);
}

std::unique_ptr<PrintDevice> pdfDevice(const std::string& path) {
    return std::make_unique<PdfDevice>(path);
}

} // namespace qm
