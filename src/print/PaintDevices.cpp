// The devices that draw with QPainter: the system's default printer and a PDF file.
#include "Printout.h"

#include "TextUtil.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

namespace qm {

namespace {

// Drawing shared by both devices; each says how its job starts and ends.
class PainterDevice : public PrintDevice {
public:
    void setFont(const QString& face, int height, int width) override {
        QFont font(face);
        font.setPixelSize(height);
        font.setStyleStrategy(QFont::PreferQuality);
        // Asked for an average character width, as the design's font is: stretched from the face's own.
        const int natural = QFontMetrics(font, painter_.device()).averageCharWidth();
        if (natural > 0) font.setStretch(std::clamp(width * 100 / natural, 1, 4000));
        painter_.setFont(font);
        painter_.setPen(Qt::black);
    }
    void drawPicture(const QImage& picture, const QRect& target) override { painter_.drawImage(target, picture); }
    // A new line only at each line feed; lines cut at the box's edges, never wrapped; "&" as typed.
    void drawText(const std::string& text, const QRect& box) override {
        if (box.isEmpty()) return;
        painter_.save();
        painter_.setClipRect(box);
        const QFontMetrics fm(painter_.font(), painter_.device());
        int y = box.top();
        for (QString line : QString::fromStdString(displayUtf8(text)).split(QLatin1Char('\n'))) {
            if (y >= box.bottom()) break;
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            painter_.drawText(QPoint(box.left(), y + fm.ascent()), line);
            y += fm.height();
        }
        painter_.restore();
    }
    bool startPage() override { return painter_.isActive(); } // the first page begins with the job
    bool endPage() override { return true; }
    std::string error() const override { return error_; }

protected:
    QPainter painter_;
    std::string error_;
};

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
    return std::make_unique<PrinterDevice>();
}

std::unique_ptr<PrintDevice> pdfDevice(const std::string& path) {
    return std::make_unique<PdfDevice>(path);
}

} // namespace qm
