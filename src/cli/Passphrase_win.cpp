// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Passphrase.h"

#include "format/Seal.h"
#include "io/WideText_win.h"

#include <windows.h>

namespace qm::cli {

Expected<std::string> askWithoutEcho(const std::string& prompt) {
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        return Status::failure(Fault::Refused,
                               "a passphrase is needed: run in a console, or give it with --passphrase-fd N");
    }
    // A passphrase is never asked for where it would be shown as it is typed.
    if (!SetConsoleMode(in, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT)) {
        const DWORD error = GetLastError();
        CloseHandle(in);
        CloseHandle(out);
        return Status::failure(Fault::Refused, "the console's echo could not be turned off (error " +
                                                   std::to_string(error) +
                                                   "), so the passphrase is not asked for there: give it with "
                                                   "--passphrase-fd N");
    }
    DWORD written = 0;
    WriteConsoleA(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
    std::wstring typed(kMaxPassphraseBytes + 2, L'\0');
    DWORD read = 0;
    const bool ok = ReadConsoleW(in, typed.data(), static_cast<DWORD>(typed.size()), &read, nullptr);
    SetConsoleMode(in, saved);
    WriteConsoleA(out, "\r\n", 2, &written, nullptr);
    CloseHandle(in);
    CloseHandle(out);
    if (!ok) return Status::failure(Fault::Invalid, "the passphrase could not be read from the console");
    typed.resize(read);
    while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r'))
        typed.pop_back();
    return utf8Of(typed);
}

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool standardOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace qm::cli
