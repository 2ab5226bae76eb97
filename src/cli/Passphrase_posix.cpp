// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Passphrase.h"

#include "format/Seal.h"

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace qm::cli {

namespace {

// One line from the descriptor, without its line end; a line longer than any passphrase may be is refused
// without reading on, so an endless source never holds the tool (and the database's lock).
Expected<std::string> readLine(int fd, const std::string& from) {
    std::string line;
    char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0) return Status::failure(Fault::Invalid, "the passphrase could not be read from " + from);
        if (n == 0 || c == '\n') break;
        if (line.size() > kMaxPassphraseBytes)
            return Status::failure(Fault::Invalid, "the passphrase from " + from + " is longer than " +
                                                       std::to_string(kMaxPassphraseBytes) + " bytes");
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

Expected<std::string> askOnTerminal(const std::string& prompt) {
    int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return Status::failure(Fault::Refused,
                               "a passphrase is needed: run on a terminal, or give it with --passphrase-fd N");
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt.data(), prompt.size());
    Expected<std::string> line = readLine(tty, "the terminal");
    if (isTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    return line;
}

} // namespace

Expected<std::string> readPassphraseLine(int fd, const std::string& from) {
    return readLine(fd, from);
}

Expected<std::string> askWithoutEcho(const std::string& prompt) {
    return askOnTerminal(prompt);
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace qm::cli
