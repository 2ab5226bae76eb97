// SPDX-License-Identifier: GPL-3.0-or-later
// Quillmark: one instance per user, the table loaded, then the main window.
#include "app/MainWindow.h"
#include "io/InstanceGuard.h"
#include "ui/Dialog.h"
#include "ui/DialogTemplate.h"
#include "ui/ProgramStyle.h"
#include "ui/TemplateIds.h"
#include "views/Outcomes.h"
#include "views/PassphraseDialog.h"
#include "workspace/DataFolder.h"
#include "workspace/Messages.h"

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string_view>
#include <condition_variable>
#include <mutex>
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
// What the first window needs and can be made ready on the other core while this one connects to the display:
// the font configuration (the largest part of showing the first text) and the dialog templates; once the
// application exists, the font database with the main window's font. The main window is built meanwhile: it
// waits for the font database only where it measures its first text. Joined on every way out of main.
class WarmUp {
public:
    WarmUp()
        : thread_([this] {
#ifdef QM_HAVE_FONTCONFIG
              FcInit();
#endif
              // Qt's core needs no application (this one is not Qt's main thread: main registered itself first).
              const qm::Expected<const qm::ui::DialogTemplate*> found =
                  qm::ui::findDialogTemplate(qm::ids::MainWindow::kTemplate);
              if (!found.ok()) return; // the main thread meets the same fault and tells it
              const qm::ui::DialogTemplate* main = *found;
              std::unique_lock lock(mutex_);
              ready_.wait(lock, [this] { return state_ != State::Waiting; });
              if (state_ == State::Cancelled) return;
              lock.unlock();
              // The font database is shared between threads, thread-safe and filled once; measuring a text with
              // the main window's font fills it and finds that font's fallbacks.
              qm::ui::baseUnits(QFont(main->fontFamily, main->pointSize));
          }) {
    }
    ~WarmUp() {
        join();
    }
    WarmUp(const WarmUp&) = delete;
    WarmUp& operator=(const WarmUp&) = delete;

    // The application exists: fonts can be asked for from here on.
    void applicationReady() {
        tell(State::AppReady);
    }
    void join() {
        tell(State::Cancelled); // no effect once the application was ready
        if (thread_.joinable()) thread_.join();
    }

private:
    enum class State { Waiting, AppReady, Cancelled };
    void tell(State state) {
        {
            std::lock_guard lock(mutex_);
            if (state_ == State::Waiting) state_ = state;
        }
        ready_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    State state_ = State::Waiting;
    std::thread thread_; // last: started once the members above exist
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

    // Qt takes the first thread that uses it for its main thread: this one, before the others start (the
    // settings are read with Qt's files while the database is loaded on another thread).
    QThread::currentThread();
    WarmUp warmUp;
    // Where the database is: the folder QUILLMARK_DIR names (the desktop's menu entry sets it), else here.
    // Entered first, so that the database can be loaded on the other core while the display is connected.
    qm::Expected<std::optional<std::filesystem::path>> folder = qm::enterChosenFolder();
    qm::Workspace workspace;
    std::future<qm::Startup> opening;
    if (folder.ok()) opening = std::async(std::launch::async, [&workspace] { return qm::openForProgram(workspace); });

    // The program has no command line: Qt's own options (-reverse, -style, ...) must not change it either.
    int qtArgc = 1;
    // The menu stays in the window, where the user looks for it; asking the desktop for a global menu bar
    // also costs a round trip to the session bus before the first paint.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(qtArgc, argv);
    warmUp.applicationReady();
    qm::ui::useProgramStyle();
    // The warm-up uses the application's fonts: it ends before the application does, on every way out.
    struct JoinBeforeApp {
        WarmUp& warmUp;
        ~JoinBeforeApp() { warmUp.join(); }
    } joinBeforeApp{warmUp};
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setWindowIcon(qm::ui::applicationIcon());
    // The desktop entry's id: a Wayland desktop matches the window to its entry (and its icon) by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvane.Quillmark"));

    if (!folder.ok()) {
        qm::ui::messageBox(nullptr, folder.message(), qm::kErrorCaption);
        return 1;
    }
    // Every window is made from the templates: without them there is nothing to show but why.
    if (qm::Expected<const qm::ui::TemplateSet*> templates = qm::ui::builtInTemplates(); !templates.ok()) {
        qm::ui::messageBox(nullptr, "Quillmark cannot start: " + templates.message() + ".", qm::kErrorCaption);
        return 1;
    }
    if (std::optional<int> ended = qm::completeStart(workspace, opening.get())) return *ended;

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
