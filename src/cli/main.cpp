// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "cli/Platform.h"

int main(int argc, char** argv) {
    qm::cli::prepareProcess();
    return qm::cli::run(qm::cli::argumentsOf(argc, argv));
}
