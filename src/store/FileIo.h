#pragma once
// Byte-exact whole-file reads and crash-safe whole-file writes.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qm {

struct FileRead {
    bool exists = false;
    std::string bytes;
    std::string error; // set when the file exists but could not be read
};
// Reads a regular file whole. Anything else (a folder, a pipe, a device) is refused without waiting on
// it, and so is a file of more than `limit` bytes.
inline constexpr std::size_t kMaxReadSize = std::size_t(1) << 30; // a database is far smaller
FileRead readWholeFile(const std::string& path, std::size_t limit = kMaxReadSize);

// The file a path names once symbolic links are followed (the path itself when it is none, or a link
// that cannot be followed further); a save replaces that file, so a link keeps pointing at it.
std::string resolveLinks(const std::string& path);

// Writes the bytes to a temporary file beside the file `path` names (owner-only permissions), flushes it
// to disk and renames it over that file; a symbolic link is written through. On failure the file is
// untouched and the reason is returned; empty on success.
std::string writeFileAtomically(const std::string& path, std::string_view bytes);
// The same with the file's bytes given in parts, one after the other.
std::string writeFileAtomically(const std::string& path, std::initializer_list<std::string_view> parts);
// The same with the bytes handed over as they are made: `produce` calls `write` for each piece in order and
// returns false when it could not make them all.
using PieceWriter = std::function<bool(std::string_view piece)>;
std::string writeFileAtomically(const std::string& path, const std::function<bool(const PieceWriter& write)>& produce);

// Creates `path` with owner-only permissions, failing if it already exists. Empty on success.
std::string writeNewFile(const std::string& path, std::string_view bytes);

// Whether two names name the same file: the same file on disk, or the same path once links are followed.
bool sameFile(const std::string& a, const std::string& b);

// Whether anything, a dangling symbolic link included, has this name.
bool fileExists(const std::string& path);

} // namespace qm
