// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Hooks.h"

#ifdef _WIN32
#include "io/WideText_win.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <shellapi.h>
#else
#include <QDesktopServices>
#include <QUrl>
#include <QtGlobal>
#endif

namespace qm::ui {

namespace {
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
    if (errorHandler()) {
        errorHandler()(what);
        return;
    }
#ifdef _WIN32
    std::fprintf(stderr, "Quillmark: programming error: %s\n", what.c_str());
#ifndef NDEBUG
    std::abort();
#endif
#elif !defined(NDEBUG)
    qFatal("Quillmark: programming error: %s", what.c_str());
#else
    qWarning("Quillmark: programming error: %s", what.c_str());
#endif
}

void setModalHook(ModalHook hook) {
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
    if (url()) return url()(address);
#ifdef _WIN32
    // The shell's "open" of an address starts the user's browser; above 32 it did.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wideOf(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
#else
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode));
#endif
}

} // namespace qm::ui
