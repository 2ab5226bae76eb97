// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include "io/WideText_win.h"

#include <windows.h>

#include <string>

namespace qm {

namespace {

constexpr const wchar_t* kKey = L"Software\\Corvane";

} // namespace

// The five values are strings of the key, as the program has always kept them; a value written in the
// system's code page by an older program reads as the text it is, since the registry keeps it as Unicode.
std::optional<std::string> SettingsStore::storedValue(std::string_view name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    const std::wstring valueName = wideOf(name);
    DWORD type = 0, bytes = 0;
    std::optional<std::string> value;
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
            ERROR_SUCCESS) {
            text.resize(size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0')
                text.pop_back();
            value = utf8Of(text);
        }
    } else if (type == REG_DWORD) {
        DWORD number = 0, size = sizeof number;
        if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) ==
            ERROR_SUCCESS)
            value = std::to_string(static_cast<std::int32_t>(number));
    }
    RegCloseKey(key);
    return value;
}

Status SettingsStore::store(std::string_view name, std::optional<std::string_view> text) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS && !name.empty()) {
        const std::wstring valueName = wideOf(name);
        if (text) {
            const std::wstring value = wideOf(*text);
            rc = RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        } else {
            rc = RegDeleteValueW(key, valueName.c_str());
            if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS; // nothing to remove
        }
    }
    if (key) RegCloseKey(key);
    if (rc == ERROR_SUCCESS) return {};
    return Status::failure(Fault::WriteFailed,
                           "the registry key " + location() + " could not be written (error " + std::to_string(rc) + ")");
}

std::string SettingsStore::location() {
    return "HKEY_CURRENT_USER\\Software\\Corvane";
}

std::string SettingsStore::unreadableReason() const {
    return {};
}

} // namespace qm
