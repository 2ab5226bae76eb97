#pragma once
// Passphrases for sealed databases: from a file descriptor (for scripts) or asked on the terminal without
// echo. Never from the command line itself, where other users could read it.
#include <optional>
#include <string>

namespace qm::cli {

// `fd`: read one line from it; otherwise ask on the terminal (twice when `confirm`, which must agree).
std::optional<std::string> readPassphrase(const std::string& prompt, std::optional<int> fd, bool confirm,
                                          std::string& error);

} // namespace qm::cli
