// SPDX-License-Identifier: GPL-3.0-or-later
// The hooks, the same on every back end; what is done without one is the back end's (ui/Backend.h).
#include "ui/Hooks.h"

#include "ui/Backend.h"

namespace qm::ui {

namespace {
// Each hook is a function-local static, made on first use; an empty std::function means no hook is
// set.
ProgrammingErrorHandler& errorHandler() {
    static ProgrammingErrorHandler handler;
    return handler;
}
ModalHook& modal() {
    static ModalHook hook;
    return hook;
}
MessageHook& message() {
    static MessageHook hook;
    return hook;
}
UrlHook& url() {
    static UrlHook hook;
    return hook;
}
} // namespace

void setProgrammingErrorHandler(ProgrammingErrorHandler handler) {
    errorHandler() = std::move(handler);
}

void programmingError(const std::string& what) {
    // With a handler installed, the back end's report is skipped entirely; the handler alone
    // decides what a programming error does.
    if (errorHandler()) {
        errorHandler()(what);
        return;
    }
    backend::reportProgrammingError(what);
}

void setModalHook(ModalHook hook) {
    // Setting an empty function clears the hook again, since each use tests it before calling.
    modal() = std::move(hook);
}
const ModalHook& modalHook() {
    return modal();
}

void setMessageHook(MessageHook hook) {
    message() = std::move(hook);
}
const MessageHook& messageHook() {
    return message();
}

namespace {
QuestionHook& question() {
    static QuestionHook hook;
    return hook;
}
} // namespace

void setQuestionHook(QuestionHook hook) {
    question() = std::move(hook);
}
const QuestionHook& questionHook() {
    return question();
}

void setUrlHook(UrlHook hook) {
    url() = std::move(hook);
}

bool openUrl(const std::string& address) {
    // With a hook set, the browser is never opened and the hook's answer is returned; with none,
    // the back end opens the browser.
    if (url()) return url()(address);
    return backend::openInBrowser(address);
}

} // namespace qm::ui
