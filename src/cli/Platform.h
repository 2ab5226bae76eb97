// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process the tool runs in, as its platform has it. The platform's side is in Platform_posix.cpp or
// Platform_win.cpp.
#include "cli/Cli.h"

#include <cstdio>
#include <string>

namespace qm::cli {

// The arguments as the tool reads them: the bytes given on POSIX; on Windows the command line's text as
// UTF-8 (Windows hands programs their arguments in its ANSI code page, which cannot hold every name).
CommandLine argumentsOf(int argc, char** argv);

// Readies the process for the tool's work: a save cut off by a file-size limit fails with a message instead
// of ending the tool (POSIX), and standard input and output carry bytes unchanged (Windows).
void prepareProcess();

// Opens a file named in UTF-8 for reading bytes, as std::fopen does (errno set when it fails).
std::FILE* openForReading(const std::string& name);

} // namespace qm::cli
