// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Seams through which the windows reach the outside world, so tests can watch them: programming errors,
// modal runs, message boxes and opened web addresses.
#include <functional>
#include <string>

namespace qm::ui {

class Dialog;

// A programming error (an unknown control id, an operation a control cannot do, an unknown style): fails
// loudly. By default a debug build stops, a release build logs a warning; tests install a handler that fails
// the test.
using ProgrammingErrorHandler = std::function<void(const std::string& what)>;
void setProgrammingErrorHandler(ProgrammingErrorHandler handler);
void programmingError(const std::string& what);

// Every dialog run modally is handed to the hook once its loop runs (it must end the dialog).
using ModalHook = std::function<void(Dialog&)>;
void setModalHook(ModalHook hook);
const ModalHook& modalHook();

// Every message box is handed to the hook instead of being shown.
using MessageHook = std::function<void(const std::string& text, const std::string& caption)>;
void setMessageHook(MessageHook hook);
const MessageHook& messageHook();

// Every question (Yes or No) is handed to the hook instead of being shown; it gives the answer.
using QuestionHook = std::function<bool(const std::string& text, const std::string& caption)>;
void setQuestionHook(QuestionHook hook);
const QuestionHook& questionHook();

// Opens a web address (percent-encoded, as a browser's address bar holds it) in the user's browser, or hands
// it to the hook. False when it could not be opened.
using UrlHook = std::function<bool(const std::string& address)>;
void setUrlHook(UrlHook hook);
bool openUrl(const std::string& address);

} // namespace qm::ui
