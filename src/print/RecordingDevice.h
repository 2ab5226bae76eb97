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
        PageBox box;      // the picture's or the text's box; for setFont: (0, 0) to (width - 1, height - 1)
        PagePicture picture;
    };
    // Each step asked to refuse does, with this reason.
    static constexpr const char* kRefusal = "the recording device refused";
    explicit RecordingDevice(PageSize page, bool refuseJob = false, bool refusePage = false, bool refuseEnd = false)
        : page_(page), refuseJob_(refuseJob), refusePage_(refusePage), refuseEnd_(refuseEnd) {}

    Status startJob(const std::string& name) override {
        calls.push_back({"startJob", name, {}, {}});
        return outcome(refuseJob_);
    }
    PageSize pageSize() const override { return page_; }
    Status startPage() override {
        calls.push_back({"startPage", {}, {}, {}});
        return outcome(refusePage_);
    }
    void setFont(std::string_view face, int height, int averageWidth) override {
        calls.push_back({"setFont", std::string(face), {0, 0, averageWidth - 1, height - 1}, {}});
        averageWidth_ = averageWidth;
    }
    void drawPicture(const PagePicture& picture, const PageBox& target) override {
        calls.push_back({"drawPicture", {}, target, picture});
    }
    void drawText(std::string_view text, const PageBox& box) override {
        calls.push_back({"drawText", std::string(text), box, {}});
    }
    // Every character as wide as the font's average: a UTF-8 character counts once.
    int textWidth(std::string_view line) const override {
        int characters = 0;
        for (unsigned char c : line)
            characters += (c & 0xC0) != 0x80;
        return characters * averageWidth_;
    }
    Status endPage() override {
        calls.push_back({"endPage", {}, {}, {}});
        return {};
    }
    Status endJob() override {
        calls.push_back({"endJob", {}, {}, {}});
        return outcome(refuseEnd_);
    }

    std::vector<Call> calls;

private:
    static Status outcome(bool refuse) { return refuse ? Status::failure(Fault::WriteFailed, kRefusal) : Status(); }

    PageSize page_;
    bool refuseJob_, refusePage_, refuseEnd_;
    int averageWidth_ = 0;
};

} // namespace qm
