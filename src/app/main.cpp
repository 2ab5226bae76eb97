// Quillmark: one instance per user, the table loaded, then the main window.
#include "AppState.h"
#include "InstanceGuard.h"
#include "MainWindow.h"
#include "Messages.h"
#include "PassphraseDialog.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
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

int main(int /*argc*/, char** argv) {
    qm::InstanceGuard guard;
    if (!guard.acquired()) return 0; // another instance runs: show nothing, read nothing

#ifdef QM_HAVE_FONTCONFIG
    // Reading the font configuration is the largest part of showing the first text; it runs on the other
    // core while the display connection is made and the database is loaded.
    std::thread fonts([] { FcInit(); });
#endif
    // The program has no command line: Qt's own options (-reverse, -style, ...) must not change it either.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setWindowIcon(qm::ui::applicationIcon());

    qm::AppState state;
    std::string problems = state.loadDatabase();
    if (!problems.empty()) qm::ui::messageBox(nullptr, problems, qm::kErrorCaption);
    if (state.databaseInUse) return 1;
    if (state.databaseSealed) {
        qm::PassphraseDialog passphrase(state);
        if (passphrase.runModal() != qm::PassphraseDialog::kOpened) return 0; // cancelled: nothing written
        problems = state.loadDatabase();
        if (!problems.empty()) qm::ui::messageBox(nullptr, problems, qm::kErrorCaption);
    }

#ifdef QM_HAVE_FONTCONFIG
    fonts.join();
#endif
    qm::MainWindow window(state);
    ExitAfterFirstPaint benchmarkHook;
    if (std::getenv("QUILLMARK_EXIT_AFTER_FIRST_PAINT")) window.client()->installEventFilter(&benchmarkHook);
    window.runModal();
    return 0;
}
