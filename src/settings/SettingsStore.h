#pragma once
// The five settings, every value stored as text under the organisation "Corvane": on Linux the INI file
// $XDG_CONFIG_HOME/Corvane/Quillmark.ini (Qt's place and layout for it), read and written here directly so
// that a value is always the text it is and every read sees the file as it is now; on Windows the registry
// key HKEY_CURRENT_USER\Software\Corvane through QSettings.
#include "SettingsSource.h"

#include <QString>

namespace qm {

class SettingsStore : public WritableSettings {
public:
    std::string readString(std::string_view name) const override;
    std::int32_t readInt(std::string_view name) const override;
    std::optional<std::string> storedText(std::string_view name) const override;
    bool writeString(std::string_view name, std::string_view text) override;
    bool remove(std::string_view name) override;
    bool writeInt(std::string_view name, std::int32_t value);

    std::string unreadableReason() const override;

    // Where the values live, for the user's backups (a file path, or the registry key on Windows).
    static QString location();
    // The value as stored, and whether it is stored at all.
    bool contains(std::string_view name) const;
};

} // namespace qm
