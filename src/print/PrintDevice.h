// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a printout goes: the operations the profile printout needs, in device pixels. The system's default
// printer, a PDF file and a recording device for tests implement it.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace qm {

class PrintDevice {
public:
    virtual ~PrintDevice() = default;
    // False when the job could not be started (no printer, no file); `error()` says why.
    virtual bool startJob(const std::string& name) = 0;
    virtual QSize pageSize() const = 0; // device pixels
    virtual bool startPage() = 0;
    // A font asked for by face name; height and average width in device pixels.
    virtual void setFont(const QString& face, int height, int width) = 0;
    // The picture stretched into the rectangle, aspect not kept.
    virtual void drawPicture(const QImage& picture, const QRect& target) = 0;
    // Lines separated by line feeds, each cut at the rectangle's edges, never wrapped.
    virtual void drawText(const std::string& text, const QRect& box) = 0;
    virtual bool endPage() = 0;
    virtual bool endJob() = 0;
    virtual std::string error() const = 0;
};

// The device the next printout goes to: the system's default printer, unless a test put a hook in.
using PrintTargetHook = std::function<std::unique_ptr<PrintDevice>()>;
void setPrintTargetHook(PrintTargetHook hook);
std::unique_ptr<PrintDevice> openPrintTarget();

} // namespace qm
