// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Passphrase.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace qm::cli {

Expected<std::string> askWithoutEcho(const std::string& prompt) {
    int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return Status::failure(Fault::Refused,
                               "a passphrase is needed: run on a terminal, or give it with --passphrase-fd N");
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // A passphrase is never asked for where it would be shown as it is typed.
        if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
            const std::string why = std::strerror(errno);
            ::close(tty);
            return Status::failure(Fault::Refused, "the terminal's echo could not be turned off (" + why +
                                                       "), so the passphrase is not asked for there: give it with "
                                                       "--passphrase-fd N");
        }
    }
    (void)!::write(tty, prompt.data(), prompt.size());
    Expected<std::string> line = readPassphraseLine(tty, "the terminal");
    if (isTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    return line;
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

bool standardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace qm::cli
