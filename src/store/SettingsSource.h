#pragma once
// What the store needs of the settings: values read at the moment of use, never cached, and the rules
// every reader of them applies.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::string_view kDatabaseName = "DatabaseName";
inline constexpr std::string_view kXorPass = "XORPass";
inline constexpr std::string_view kCrypt = "Crypt";
inline constexpr std::string_view kCompress = "Compress";
inline constexpr std::string_view kMaxProfiles = "MaxProfiles";
inline constexpr std::string_view kDefaultDatabaseName = "profiles-db.psf";
inline constexpr std::int32_t kDefaultCapacity = 512;

class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    // A missing value reads as the empty text; texts hold at most 255 bytes.
    virtual std::string readString(std::string_view name) const = 0;
    // The leading decimal number of the stored text; missing or not a number gives 0.
    virtual std::int32_t readInt(std::string_view name) const = 0;
};

// Settings held in memory, read with the same rules as the stored ones: for tests, benchmarks and tools.
class MemorySettings : public SettingsSource {
public:
    std::string readString(std::string_view name) const override;
    std::int32_t readInt(std::string_view name) const override;
    void set(std::string_view name, std::string value) { values_[std::string(name)] = std::move(value); }

private:
    std::map<std::string, std::string, std::less<>> values_;
};

// An empty DatabaseName means "profiles-db.psf".
std::string databaseFileName(const SettingsSource& settings);
// MaxProfiles of 0 or less means 512.
std::int32_t capacityFromSetting(std::int32_t maxProfiles);
std::int32_t capacityFrom(const SettingsSource& settings);
// Only the value 1 turns a switch on.
inline bool switchOn(std::int32_t value) {
    return value == 1;
}

} // namespace qm
