// SPDX-License-Identifier: GPL-3.0-or-later
// Quillmark: one instance per user, the table loaded, then the main window.
#include "app/MainWindow.h"
#include "io/InstanceGuard.h"
#include "views/Outcomes.h"
#include "views/PassphraseDialog.h"
#include "workspace/DataFolder.h"
#include "workspace/Messages.h"

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#ifdef QM_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {
// For the start-up benchmark: ends the program once the main window has painted.
class ExitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, [] { std::_Exit(0); });
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

namespace {
// Reading the font configuration is the largest part of showing the first text; it runs on the other core
// while the display connection is made and the database is loaded. Joined on every way out of main.
class FontWarmUp {
public:
#ifdef QM_HAVE_FONTCONFIG
    FontWarmUp() : thread_([] { FcInit(); }) {}
    ~FontWarmUp() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
#else
    void join() {}
#endif
};
} // namespace

int main(int argc, char** argv) {
    // --version and --help answer without a display; every other argument is ignored, as before.
    if (argc > 1) {
        const std::string_view first = argv[1];
        if (first == "--version" || first == "-V") {
            std::printf("quillmark %s\n", QM_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (first == "--help" || first == "-h") {
            std::printf("usage: quillmark [--version | --help]\n\n"
                        "Starts Quillmark: one window over the profile database in the folder QUILLMARK_DIR names,\n"
                        "else in the current folder. Only one Quillmark runs per user; a second start ends at once.\n"
                        "quillmark-cli(1) works on the same database from a terminal.\n");
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    qm::InstanceGuard guard;
    if (!guard.acquired()) {
        // Another instance runs: it brings its window forward; this one shows nothing, reads nothing.
        qm::InstanceGuard::askRunningToShow();
        return 0;
    }
    // A save cut off by the file-size limit then fails with a message and leaves no temporary file.
    std::signal(SIGXFSZ, SIG_IGN);

    FontWarmUp fonts;
    // The program has no command line: Qt's own options (-reverse, -style, ...) must not change it either.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setWindowIcon(qm::ui::applicationIcon());
    // The desktop entry's id: a Wayland desktop matches the window to its entry (and its icon) by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvane.Quillmark"));

    // Where the database is: the folder QUILLMARK_DIR names (the desktop's menu entry sets it), else here.
    qm::Expected<std::optional<std::filesystem::path>> folder = qm::enterChosenFolder();
    if (!folder.ok()) {
        qm::ui::messageBox(nullptr, folder.message(), qm::kErrorCaption);
        return 1;
    }
    qm::Workspace workspace;
    qm::Startup start = qm::openForProgram(workspace);
    if (!start.text.empty()) qm::ui::messageBox(nullptr, start.text, qm::kErrorCaption);
    if (start.inUse) return 1;
    if (start.sealed) {
        qm::PassphraseDialog passphrase(workspace);
        if (passphrase.runModal() != qm::PassphraseDialog::kOpened) return 0; // cancelled: nothing written
        start = qm::openForProgram(workspace);
        if (!start.text.empty()) qm::ui::messageBox(nullptr, start.text, qm::kErrorCaption);
    }

    fonts.join();
    qm::MainWindow window(workspace);
    // A second start asks this one to bring its window forward.
    std::unique_ptr<QSocketNotifier> requests;
    if (int channel = guard.listenForRequests(); channel >= 0) {
        requests = std::make_unique<QSocketNotifier>(channel, QSocketNotifier::Read);
        QObject::connect(requests.get(), &QSocketNotifier::activated, &window, [&guard, &window] {
            if (guard.takeRequests() == 0) return;
            QWidget* front = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &window;
            if (front->isMinimized()) front->showNormal();
            front->raise();
            front->activateWindow();
        });
    }
    ExitAfterFirstPaint benchmarkHook;
    if (std::getenv("QUILLMARK_EXIT_AFTER_FIRST_PAINT")) window.client()->installEventFilter(&benchmarkHook);
    window.runModal();
    return 0;
}
