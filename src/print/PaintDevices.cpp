// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF file device, and the loading of the printer's device.
#include "print/PainterDevice.h"
#include "print/Printout.h"

#include "io/FileIo.h"
#include "model/TextUtil.h"

#include <QBuffer>

#include <QCoreApplication>
#include <QLibrary>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace qm {

namespace {

class PdfDevice : public PainterDevice {
public:
    PdfDevice(std::string path, std::vector<std::string> protectedFiles)
        : path_(std::move(path)), protected_(std::move(protectedFiles)) {}
    bool startJob(const std::string& name) override {
        for (const std::string& file : protected_)
            if (sameFile(path_, file)) {
                error_ = "will not write the page over " + path_ + ": it is the profile database or belongs to it";
                return false;
            }
        if (!buffer_.open(QIODevice::WriteOnly)) {
            error_ = "cannot make the page in memory";
            return false;
        }
        writer_ = std::make_unique<QPdfWriter>(&buffer_);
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
        // The same safe write as the database's: a regular file (through a link) replaced whole once the page
        // is on disk, or left as it was with the reason told.
        const QByteArray& bytes = buffer_.data();
        Status written = writeFileAtomically(path_, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!written.ok()) error_ = written.message();
        return written.ok();
    }

private:
    std::string path_;
    std::vector<std::string> protected_;
    QBuffer buffer_;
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

std::unique_ptr<PrintDevice> pdfDevice(const std::string& path, std::vector<std::string> protectedFiles) {
    return std::make_unique<PdfDevice>(path, std::move(protectedFiles));
}

} // namespace qm
