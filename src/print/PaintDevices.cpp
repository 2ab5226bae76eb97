// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF file device, and the loading of the printer's device.
#include "print/PainterDevice.h"
#include "print/Printout_qt.h"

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
    Status startJob(const std::string& name) override {
        for (const std::string& file : protected_)
            if (sameFile(path_, file))
                return Status::failure(Fault::Refused, "will not write the page over " + path_ +
                                                           ": it is the profile database or belongs to it");
        if (!buffer_.open(QIODevice::WriteOnly))
            return Status::failure(Fault::WriteFailed, "cannot make the page in memory");
        writer_ = std::make_unique<QPdfWriter>(&buffer_);
        writer_->setResolution(600);
        writer_->setTitle(QString::fromStdString(displayUtf8(name)));
        writer_->setPageLayout(QPageLayout(QPageSize(letterPaper() ? QPageSize::Letter : QPageSize::A4),
                                           QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        if (!painter_.begin(writer_.get()))
            return Status::failure(Fault::WriteFailed, "cannot begin drawing the page of " + path_);
        return {};
    }
    PageSize pageSize() const override {
        const QSize size = writer_->pageLayout().paintRectPixels(600).size();
        return {size.width(), size.height()};
    }
    Status endJob() override {
        if (!painter_.end()) return Status::failure(Fault::WriteFailed, "cannot finish drawing the page of " + path_);
        writer_.reset();
        // The same safe write as the database's: a regular file (through a link) replaced whole once the page
        // is on disk, or left as it was with the reason told.
        const QByteArray& bytes = buffer_.data();
        return writeFileAtomically(path_, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

private:
    std::string path_;
    std::vector<std::string> protected_;
    QBuffer buffer_;
    std::unique_ptr<QPdfWriter> writer_;
};

// An image of its own size, painted white first: the window's picture of a page.
class ImageDevice : public PainterDevice {
public:
    explicit ImageDevice(QImage& image) : image_(image) {}
    Status startJob(const std::string& /*name*/) override {
        image_.fill(Qt::white);
        if (!painter_.begin(&image_)) return Status::failure(Fault::WriteFailed, "cannot begin drawing the page");
        painter_.setRenderHint(QPainter::TextAntialiasing);
        return {};
    }
    PageSize pageSize() const override { return {image_.width(), image_.height()}; }
    Status endJob() override {
        return painter_.end() ? Status() : Status::failure(Fault::WriteFailed, "cannot finish drawing the page");
    }

private:
    QImage& image_;
};

} // namespace

Expected<std::unique_ptr<PrintDevice>> defaultPrinterDevice() {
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
    if (!create)
        return Status::failure(Fault::NotFound, "the printer module libquillmark_printer.so could not be loaded");
    return std::unique_ptr<PrintDevice>(create());
}

std::unique_ptr<PrintDevice> pdfDevice(const std::string& path, std::vector<std::string> protectedFiles) {
    return std::make_unique<PdfDevice>(path, std::move(protectedFiles));
}

bool letterPaper() {
    return QLocale::system().measurementSystem() != QLocale::MetricSystem;
}

std::unique_ptr<PrintDevice> imageDevice(QImage& image) {
    return std::make_unique<ImageDevice>(image);
}

} // namespace qm
