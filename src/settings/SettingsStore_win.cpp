// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include "io/WideText_win.h"

#include <windows.h>

#include <string>

namespace qm {

namespace {

constexpr const wchar_t* kKey = L"Software\\Corvane";

// A value of the key as read: missing, its text, or why it cannot be read.
struct Read {
    std::optional<std::string> text;
    std::string problem; // set when the value is there but cannot be read as a setting
};

std::string typeName(DWORD type) {
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    case REG_DWORD_BIG_ENDIAN:
        return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
        return "REG_LINK";
    default:
        return "of type " + std::to_string(type);
    }
}

// The five values are strings of the key, as the program has always kept them (a REG_DWORD, as an older
// program may have written a number, reads as its number); a value written in the system's code page by an
// older program reads as the text it is, since the registry keeps it as Unicode. A value of any other type
// cannot be read as a setting: it is not taken for missing, which would put the default in its place.
Read readValue(std::string_view name) {
    Read read;
    const std::string where = SettingsStore::location() + "\\" + std::string(name);
    HKEY key = nullptr;
    if (LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key); rc != ERROR_SUCCESS) {
        if (rc != ERROR_FILE_NOT_FOUND)
            read.problem = "the registry key " + SettingsStore::location() + " cannot be opened (error " +
                           std::to_string(rc) + ")";
        return read;
    }
    const std::wstring valueName = wideOf(name);
    DWORD type = 0, bytes = 0;
    LONG rc = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &bytes);
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        rc = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
        if (rc == ERROR_SUCCESS) {
            text.resize(size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0')
                text.pop_back();
            read.text = utf8Of(text);
        }
    } else if (rc == ERROR_SUCCESS && type == REG_DWORD) {
        DWORD number = 0, size = sizeof number;
        rc = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
        if (rc == ERROR_SUCCESS) read.text = std::to_string(static_cast<std::int32_t>(number));
    } else if (rc == ERROR_SUCCESS) {
        read.problem = "the registry value " + where + " is " + typeName(type) +
                       ", not a text (REG_SZ) or a number (REG_DWORD); change it to a text or remove it";
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        read.problem = "the registry value " + where + " cannot be read (error " + std::to_string(rc) + ")";
    RegCloseKey(key);
    return read;
}

} // namespace

std::optional<std::string> SettingsStore::storedValue(std::string_view name) {
    return readValue(name).text;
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
    return Status::failure(Fault::WriteFailed, "the registry key " + location() + " could not be written (error " +
                                                   std::to_string(rc) + ")");
}

std::string SettingsStore::location() {
    return "HKEY_CURRENT_USER\\Software\\Corvane";
}

// As the INI file that cannot be read stops every write on Linux, a value that cannot be read does here.
std::string SettingsStore::unreadableReason() const {
    for (std::string_view name : {kDatabaseName, kXorPass, kCrypt, kCompress, kMaxProfiles})
        if (Read read = readValue(name); !read.problem.empty()) return read.problem;
    return {};
}

} // namespace qm
