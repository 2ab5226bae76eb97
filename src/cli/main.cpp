// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

int main(int argc, char** argv) {
    return qm::cli::run(qm::cli::CommandLine(argv + 1, argv + argc));
}
