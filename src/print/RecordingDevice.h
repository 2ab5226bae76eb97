// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A print device that records every call with its geometry, for tests.
#include "print/PrintDevice.h"

#include <string>
#include <vector>

namespace qm {

class RecordingDevice : public PrintDevice {
public:
    struct Call {
        std::string what; // "startJob", "startPage", "setFont", "drawPicture", "drawText", "endPage", "endJob"
        std::string text; // the job name, the font face, the text drawn
        QRect rect;       // the picture's or the text's rectangle; for setFont: (0, 0, width, height)
        QImage picture;
    };
    explicit RecordingDevice(QSize page, bool refuseJob = false, bool refusePage = false, bool refuseEnd = false)
        : page_(page), refuseJob_(refuseJob), refusePage_(refusePage), refuseEnd_(refuseEnd) {}

    bool startJob(const std::string& name) override {
        calls.push_back({"startJob", name, {}, {}});
        return !refuseJob_;
    }
    QSize pageSize() const override { return page_; }
    bool startPage() override {
        calls.push_back({"startPage", {}, {}, {}});
        return !refusePage_;
    }
    void setFont(const QString& face, int height, int width) override {
        calls.push_back({"setFont", face.toStdString(), QRect(0, 0, width, height), {}});
    }
    void drawPicture(const QImage& picture, const QRect& target) override {
        calls.push_back({"drawPicture", {}, target, picture});
    }
    void drawText(const std::string& text, const QRect& box) override { calls.push_back({"drawText", text, box, {}}); }
    bool endPage() override {
        calls.push_back({"endPage", {}, {}, {}});
        return true;
    }
    bool endJob() override {
        calls.push_back({"endJob", {}, {}, {}});
        return !refuseEnd_;
    }
    std::string error() const override { return {}; }

    std::vector<Call> calls;

private:
    QSize page_;
    bool refuseJob_, refusePage_, refuseEnd_;
};

} // namespace qm
