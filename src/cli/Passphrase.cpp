#include "Passphrase.h"

#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace qm::cli {

namespace {

#ifndef _WIN32
// One line from the descriptor, without its line end.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0) return std::nullopt;
        if (n == 0 || c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> askOnTerminal(const std::string& prompt, std::string& error) {
    int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        error = "a passphrase is needed: run on a terminal, or give it with --passphrase-fd N";
        return std::nullopt;
    }
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt.data(), prompt.size());
    std::optional<std::string> line = readLine(tty);
    if (isTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    if (!line) error = "the passphrase could not be read";
    return line;
}
#endif

} // namespace

std::optional<std::string> readPassphrase(const std::string& prompt, std::optional<int> fd, bool confirm,
                                          std::string& error) {
#ifndef _WIN32
    std::optional<std::string> passphrase;
    if (fd) {
        passphrase = readLine(*fd);
        if (!passphrase) error = "the passphrase could not be read from descriptor " + std::to_string(*fd);
    } else {
        passphrase = askOnTerminal(prompt, error);
        if (passphrase && confirm) {
            std::optional<std::string> again = askOnTerminal("The same passphrase again: ", error);
            if (!again) return std::nullopt;
            if (*again != *passphrase) {
                error = "the two passphrases differ";
                return std::nullopt;
            }
        }
    }
    if (passphrase && passphrase->empty()) {
        error = "an empty passphrase opens nothing";
        return std::nullopt;
    }
    return passphrase;
#else
    (void)prompt, (void)fd, (void)confirm;
    error = "passphrases are not read on this system yet";
    return std::nullopt;
#endif
}

} // namespace qm::cli
