// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the store needs of the settings: values read at the moment of use, never cached, and the rules
// every reader of them applies.
#include "base/Status.h"
#include "model/ProfileTable.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::string_view kDatabaseName = "DatabaseName";
inline constexpr std::string_view kXorPass = "XORPass";
inline constexpr std::string_view kCrypt = "Crypt";
inline constexpr std::string_view kCompress = "Compress";
inline constexpr std::string_view kMaxProfiles = "MaxProfiles";
// The sync folder (empty: off) and this machine's id in it, beside the five.
inline constexpr std::string_view kSyncFolder = "SyncFolder";
inline constexpr std::string_view kSyncMachine = "SyncMachine";
// A stored setting holds this many bytes of text at most.
inline constexpr std::size_t kMaxSettingBytes = 255;
inline constexpr std::string_view kDefaultDatabaseName = "profiles-db.psf";

class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    // A missing value reads as the empty text; texts hold at most 255 bytes.
    virtual std::string readString(std::string_view name) const = 0;
    // The leading decimal number of the stored text; missing or not a number gives 0.
    virtual std::int32_t readInt(std::string_view name) const = 0;
    // Why settings that exist cannot be read, or empty. Values read meanwhile are defaults that may not
    // describe the database, so nothing may be written while this is set.
    virtual std::string unreadableReason() const { return {}; }
};

// Settings that can also be written, so that a change can be made and, when needed, taken back.
class WritableSettings : public SettingsSource {
public:
    // The text as stored, or nothing when the value is not stored at all.
    virtual std::optional<std::string> storedText(std::string_view name) const = 0;
    // Stores the text, cut to 255 bytes at a character boundary. Texts that are not UTF-8 are refused
    // (Fault::Invalid), never changed into other text.
    virtual Status writeString(std::string_view name, std::string_view text) = 0;
    // Removes the value, so that it reads as missing.
    virtual Status remove(std::string_view name) = 0;
    // Writes the settings back as they are: whether a change could be stored now, asked before anything
    // that depends on it is written.
    virtual Status checkWritable() = 0;
};

// Settings held in memory, read with the same rules as the stored ones: for tests, benchmarks and tools.
class MemorySettings : public WritableSettings {
public:
    std::string readString(std::string_view name) const override;
    std::int32_t readInt(std::string_view name) const override;
    std::optional<std::string> storedText(std::string_view name) const override;
    Status writeString(std::string_view name, std::string_view text) override;
    Status remove(std::string_view name) override;
    Status checkWritable() override {
        return failWrites_ ? Status::failure(Fault::WriteFailed, "the settings could not be written") : Status();
    }
    void set(std::string_view name, std::string value) { values_[std::string(name)] = std::move(value); }
    // Makes every later write fail, as a settings store on a full or read-only disk does.
    void failWrites(bool fail) { failWrites_ = fail; }
    std::string unreadableReason() const override { return unreadable_; }
    void setUnreadable(std::string reason) { unreadable_ = std::move(reason); }

private:
    std::map<std::string, std::string, std::less<>> values_;
    bool failWrites_ = false;
    std::string unreadable_;
};

// Settings are stored as UTF-8 text: a value that is not is refused with a message naming the setting.
Status checkSettingText(std::string_view name, std::string_view text);

// An empty DatabaseName means "profiles-db.psf".
std::string databaseFileName(const SettingsSource& settings);
// MaxProfiles of 0 or less means 512 (capacityFromSetting).
std::int32_t capacityFrom(const SettingsSource& settings);
// Only the value 1 turns a switch on.
inline bool switchOn(std::int32_t value) {
    return value == 1;
}

} // namespace qm
