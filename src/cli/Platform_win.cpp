// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Platform.h"

#include "io/WideText_win.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace qm::cli {

CommandLine argumentsOf(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return CommandLine(argv + 1, argv + argc);
    CommandLine line;
    for (int i = 1; i < count; ++i)
        line.push_back(utf8Of(wide[i]));
    LocalFree(wide);
    return line;
}

std::FILE* openForReading(const std::string& name) {
    return _wfopen(wideOf(name).c_str(), L"rb");
}

void prepareProcess() {
    // A CSV export's CR LF must not become CR CR LF, nor an import's bytes be cut at a Ctrl-Z.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    // What the tool prints is UTF-8: a console shows it so.
    SetConsoleOutputCP(CP_UTF8);
}

} // namespace qm::cli
