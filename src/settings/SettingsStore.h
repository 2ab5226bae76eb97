// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five settings, every value stored as text under the organisation "Corvane": on Linux the INI file
// $XDG_CONFIG_HOME/Corvane/Quillmark.ini (Qt's place and layout for it), read and written here directly so
// that a value is always the text it is and every read sees the file as it is now; on Windows the registry
// key HKEY_CURRENT_USER\Software\Corvane through QSettings.
#include "settings/SettingsSource.h"

#include <QString>

namespace qm {

// The platform's side (where the values live, how they are read and written) is in SettingsStore_posix.cpp
// or SettingsStore_win.cpp.
class SettingsStore : public WritableSettings {
public:
    std::string readString(std::string_view name) const override;
    std::int32_t readInt(std::string_view name) const override;
    std::optional<std::string> storedText(std::string_view name) const override;
    Status writeString(std::string_view name, std::string_view text) override;
    Status remove(std::string_view name) override;
    Status writeInt(std::string_view name, std::int32_t value);
    Status checkWritable() override;

    std::string unreadableReason() const override;

    // Where the values live, for the user's backups (a file path, or the registry key on Windows).
    static QString location();
    // The value as stored, and whether it is stored at all.
    bool contains(std::string_view name) const;

private:
    static std::optional<QString> storedValue(std::string_view name);
    Status guardedStore(std::string_view name, std::optional<std::string_view> text);
    // Stores or removes one value; an empty name rewrites the values as they are.
    static Status store(std::string_view name, std::optional<std::string_view> text);
};

// The value's name as the store keys it.
QString settingKey(std::string_view name);

} // namespace qm
