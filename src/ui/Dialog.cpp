// SPDX-License-Identifier: GPL-3.0-or-later
// What the dialog layer does the same on every back end: the hooks of message boxes and questions, and the
// cutting of texts to a buffer.
#include "ui/Dialog.h"

#include "model/TextUtil.h"
#include "ui/Backend.h"

namespace qm::ui {

std::string backend::cut(std::string bytes, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    bytes.resize(utf8SafeCut(bytes, bufferSize - 1));
    return bytes;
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
