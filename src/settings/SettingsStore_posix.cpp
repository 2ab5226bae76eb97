// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include "io/FileIo.h"
#include "model/TextUtil.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qm {

namespace {

// Where Qt keeps a user's INI settings, worked out at every call, so a changed XDG_CONFIG_HOME counts. Read
// without Qt: the tool links none, so that a command starts in the time a small program does.
std::string settingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/Corvane/Quillmark.ini";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return home + "/.config/Corvane/Quillmark.ini";
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The INI file read and written as plain text: Qt's INI format reads a value with a comma as a list of
// texts (a password "se,same" would come back empty) and one with a semicolon as cut at it. Here every value
// is the text it is; only a backslash, a quote and control characters are escaped, and a value with
// surrounding blanks or a comma or semicolon is quoted, so Qt's reader would also see it right.
std::string unescape(std::string_view v) {
    const bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
    if (quoted)
        v = v.substr(1, v.size() - 2);
    else if (v.starts_with("@@"))
        v.remove_prefix(1); // how Qt writes a text that starts with @
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c != '\\' || i + 1 >= v.size()) {
            out += c;
            continue;
        }
        const char e = v[++i];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            // Up to four hexadecimal digits: one UTF-16 unit, as Qt writes it; one that is half a pair is none.
            std::size_t n = 0;
            char32_t code = 0;
            while (n < 4 && i + 1 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1]))) {
                const char d = v[++i];
                code = code * 16 + static_cast<char32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                ++n;
            }
            if (n == 0)
                out += 'x';
            else
                appendUtf8(out, code >= 0xD800 && code <= 0xDFFF ? char32_t{0xFFFD} : code);
            break;
        }
        default:
            out += e; // \\, \" and anything else: the character itself
        }
    }
    return out;
}

std::string escape(std::string_view value) {
    std::string out;
    const bool quote =
        trimmed(value) != value || value.find_first_of(",;") != std::string_view::npos || value.starts_with('@');
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return quote ? '"' + out + '"' : out;
}

using Values = std::map<std::string, std::string, std::less<>>;

Values parseIni(std::string_view bytes) {
    Values values;
    std::string section;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string t = trimmed(line);
        if (t.empty() || t.front() == ';' || t.front() == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            section = trimmed(std::string_view(t).substr(1, t.size() - 2));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string name = trimmed(line.substr(0, eq));
        const bool general = section.empty() || section == "General";
        values[general ? name : section + '/' + name] = unescape(trimmed(line.substr(eq + 1)));
    }
    return values;
}

std::string formatIni(const Values& values) {
    std::string out = "[General]\n";
    for (const auto& [name, value] : values)
        if (name.find('/') == std::string::npos) out += name + '=' + escape(value) + '\n';
    return out;
}

// Read afresh at every call: no cache can hide a change made by another process or by hand.
Values readValues() {
    Expected<std::string> bytes = readWholeFile(settingsPath());
    if (!bytes.ok()) return {};
    return parseIni(*bytes);
}

// One writer of the settings at a time: a lock on a file beside them, which the kernel lets go when its
// process ends (so a crash never blocks anyone), waited for up to `wait`.
class WriterLock {
public:
    WriterLock(const std::string& file, std::chrono::milliseconds wait) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            flock lk{};
            lk.l_type = F_WRLCK;
            lk.l_whence = SEEK_SET;
            if (::fcntl(fd_, F_OFD_SETLK, &lk) == 0) {
                held_ = true;
                return;
            }
            if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= until) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace

std::optional<std::string> SettingsStore::storedValue(std::string_view name) {
    const Values values = readValues();
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

Status SettingsStore::store(std::string_view name, std::optional<std::string_view> text) {
    const std::string path = settingsPath();
    // Folders made here are the owner's alone, whatever the umask: nobody else may replace the file.
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) {
        const std::string folder = path.substr(0, at);
        if (fileKindOf(folder) != FileKind::Missing) continue;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return Status::failure(Fault::WriteFailed,
                                   "the settings' folder " + folder + " could not be made: " + std::strerror(errno));
    }
    // One writer at a time, so that two writing different values both keep theirs.
    WriterLock lock(path + ".lck", std::chrono::seconds(10));
    if (!lock.held())
        return Status::failure(Fault::WriteFailed,
                               "the settings file " + path + " is being written by another program");
    Values values = readValues();
    if (name.empty())
        ; // written back as they are
    else if (text)
        values[std::string(name)] = std::string(*text);
    else
        values.erase(std::string(name));
    // Whole or not at all, flushed to disk before it replaces the old file: on a full disk the old file stays.
    return writeFileAtomically(path, formatIni(values));
}

std::string SettingsStore::location() {
    return settingsPath();
}

std::string SettingsStore::unreadableReason() const {
    const std::string path = settingsPath();
    switch (fileKindOf(path)) {
    case FileKind::Missing:
        return {};
    case FileKind::Folder:
        return path + " is a folder";
    default:
        break;
    }
    if (Expected<std::string> bytes = readWholeFile(path); !bytes.ok()) return path + ": " + bytes.message();
    return {};
}

} // namespace qm
