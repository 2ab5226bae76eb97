// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the manual page or the bash completion of quillmark-cli, made from its command table (at build time).
#include "cli/Cli.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "man") == 0) {
        std::cout << qm::cli::manualPage();
    } else if (argc == 2 && std::strcmp(argv[1], "completion") == 0) {
        std::cout << qm::cli::bashCompletion();
    } else {
        std::cerr << "usage: quillmark-cli-docs man|completion\n";
        return 2;
    }
    return std::cout.flush() ? 0 : 1;
}
