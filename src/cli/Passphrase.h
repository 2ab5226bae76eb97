// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Passphrases for sealed databases: from a file descriptor (for scripts) or asked on the terminal without
// echo. Never from the command line itself, where other users could read it. The platform's side is in
// Passphrase_posix.cpp or Passphrase_win.cpp.
#include "base/Status.h"

#include <optional>
#include <string>

namespace qm::cli {

// `fd`: read one line from it (at most kMaxPassphraseBytes and its line end); otherwise ask on the terminal
// (twice when `confirm`, which must agree). The passphrase rule of the program applies to either.
Expected<std::string> readPassphrase(const std::string& prompt, std::optional<int> fd, bool confirm);

// Whether standard error is a terminal (progress is shown there only then).
bool standardErrorIsTerminal();
// Whether standard output is a terminal (CSV's texts are shown escaped there, as every other output's are).
bool standardOutputIsTerminal();

// One line from a descriptor, without its line end; a line longer than any passphrase may be is refused
// without reading on, so an endless source never holds the tool (and the database's lock).
Expected<std::string> readPassphraseLine(int fd, const std::string& from);
// The platform's side of readPassphrase: one line typed without echo.
Expected<std::string> askWithoutEcho(const std::string& prompt);

} // namespace qm::cli
