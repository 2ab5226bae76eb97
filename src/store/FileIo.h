#pragma once
// Byte-exact whole-file reads and crash-safe whole-file writes.
#include <string>
#include <string_view>

namespace qm {

struct FileRead {
    bool exists = false;
    std::string bytes;
    std::string error; // set when the file exists but could not be read
};
FileRead readWholeFile(const std::string& path);

// Writes the bytes to a temporary file beside `path` (owner-only permissions), flushes it to disk and
// renames it over `path`. On failure `path` is untouched and the reason is returned; empty on success.
std::string writeFileAtomically(const std::string& path, std::string_view bytes);

// Creates `path` with owner-only permissions, failing if it already exists. Empty on success.
std::string writeNewFile(const std::string& path, std::string_view bytes);

bool fileExists(const std::string& path);

} // namespace qm
