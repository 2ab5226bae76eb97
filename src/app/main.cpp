// Quillmark: one instance per user, the table loaded, then the main window.
#include "app/MainWindow.h"
#include "io/InstanceGuard.h"
#include "views/Outcomes.h"
#include "views/PassphraseDialog.h"
#include "workspace/Messages.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <csignal>
#include <cstdlib>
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

int main(int /*argc*/, char** argv) {
    qm::InstanceGuard guard;
    if (!guard.acquired()) return 0; // another instance runs: show nothing, read nothing
    // A save cut off by the file-size limit then fails with a message and leaves no temporary file.
    std::signal(SIGXFSZ, SIG_IGN);

    FontWarmUp fonts;
    // The program has no command line: Qt's own options (-reverse, -style, ...) must not change it either.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setWindowIcon(qm::ui::applicationIcon());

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
    ExitAfterFirstPaint benchmarkHook;
    if (std::getenv("QUILLMARK_EXIT_AFTER_FIRST_PAINT")) window.client()->installEventFilter(&benchmarkHook);
    window.runModal();
    return 0;
}
