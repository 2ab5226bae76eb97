// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Platform.h"

#include <csignal>

namespace qm::cli {

CommandLine argumentsOf(int argc, char** argv) {
    return CommandLine(argv + 1, argv + argc);
}

void prepareProcess() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace qm::cli
