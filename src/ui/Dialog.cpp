// SPDX-License-Identifier: GPL-3.0-or-later
// What the dialog layer does the same on every back end: the hooks of message boxes and questions, how a
// control's text reads back and is cut to a buffer, an edit's byte limit, and which windows run modally.
#include "ui/Dialog.h"

#include "model/TextUtil.h"
#include "ui/Backend.h"

#include <algorithm>
#include <vector>

namespace qm::ui {

namespace {
// The windows running modally, in the order they were opened (a message box as none).
std::vector<const Dialog*>& modalRuns() {
    static std::vector<const Dialog*> runs;
    return runs;
}
} // namespace

backend::ModalRun::ModalRun(const Dialog* dialog) {
    modalRuns().push_back(dialog);
}

backend::ModalRun::~ModalRun() {
    modalRuns().pop_back();
}

bool modalAbove(const Dialog& dialog) {
    const std::vector<const Dialog*>& runs = modalRuns();
    const auto at = std::find(runs.begin(), runs.end(), &dialog);
    // Not running modally itself (a window shown otherwise): anything that runs is above it.
    return at == runs.end() ? !runs.empty() : at + 1 != runs.end();
}

std::string backend::cut(std::string bytes, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    bytes.resize(utf8SafeCut(bytes, bufferSize - 1));
    return bytes;
}

std::string backend::readBack(const std::string* setFrom, const std::string* selectedEntry, std::string held,
                              std::size_t bufferSize) {
    if (setFrom) return cut(*setFrom, bufferSize);
    if (selectedEntry) return cut(*selectedEntry, bufferSize);
    return cut(std::move(held), bufferSize);
}

bool backend::withinByteLimit(std::size_t bytes, std::size_t maxBytes) {
    return maxBytes == 0 || bytes <= maxBytes;
}

void messageBox(Owner owner, std::string_view text, std::string_view caption) {
    if (messageHook()) {
        messageHook()(std::string(text), std::string(caption));
        return;
    }
    backend::showMessage(owner, text, caption, false);
}

bool askYesNo(Owner owner, std::string_view text, std::string_view caption) {
    if (questionHook()) return questionHook()(std::string(text), std::string(caption));
    return backend::showMessage(owner, text, caption, true);
}

Dialog::Dialog(TemplateRef dialogTemplate, Owner owner) : DialogWindow(dialogTemplate, owner) {}

Dialog::~Dialog() = default;

} // namespace qm::ui
