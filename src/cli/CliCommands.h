#pragma once
// quillmark-cli: the command-line companion. Works on the database in the current folder with the
// program's own settings, loads it as the program does and saves through the same safe save.
#include <string>
#include <vector>

namespace qm::cli {

enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kUnreadable = 3 };

int run(const std::vector<std::string>& args);

} // namespace qm::cli
