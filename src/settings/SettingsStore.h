// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five settings, every value stored as text under the organisation "Corvane": on Linux the INI file
// $XDG_CONFIG_HOME/Corvane/Quillmark.ini (Qt's place and layout for it), read and written here directly so
// that a value is always the text it is and every read sees the file as it is now; on Windows the string
// values of the registry key HKEY_CURRENT_USER\Software\Corvane.
#include "settings/SettingsSource.h"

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

    // Where the values live, for the user's backups (a file path, or the registry key on Windows), as UTF-8.
    static std::string location();
    // The value as stored, and whether it is stored at all.
    bool contains(std::string_view name) const;

private:
    // The value as UTF-8 text, read afresh.
    static std::optional<std::string> storedValue(std::string_view name);
    Status guardedStore(std::string_view name, std::optional<std::string_view> text);
    // Stores or removes one value; an empty name rewrites the values as they are.
    static Status store(std::string_view name, std::optional<std::string_view> text);
};

} // namespace qm
