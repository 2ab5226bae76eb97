// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Platform.h"

#include <csignal>

namespace qm::cli {

CommandLine argumentsOf(int argc, char** argv) {
    return CommandLine(argv + 1, argv + argc);
}

std::FILE* openForReading(const std::string& name) {
    return std::fopen(name.c_str(), "rb");
}

void prepareProcess() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace qm::cli
