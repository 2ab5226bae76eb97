// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte-exact whole-file reads and crash-safe whole-file writes. The platform's side of each is in
// FileIo_posix.cpp or FileIo_win.cpp.
#include "base/Status.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Reads a regular file whole: its bytes, Fault::NotFound when nothing has the name, Fault::Unreadable
// otherwise. Anything but a regular file (a folder, a pipe, a device) is refused without waiting on it, and
// so is a file of more than `limit` bytes.
inline constexpr std::size_t kMaxReadSize = std::size_t(1) << 30; // a database is far smaller
Expected<std::string> readWholeFile(const std::string& path, std::size_t limit = kMaxReadSize);

// The file a path names once symbolic links are followed (the path itself when it is none, or a link
// that cannot be followed further); a save replaces that file, so a link keeps pointing at it.
std::string resolveLinks(const std::string& path);

// Hands the bytes of a file over piece by piece as they are made; false when a piece could not be taken.
using PieceSink = std::function<bool(std::string_view piece)>;

// Writes the bytes to a temporary file beside the file `path` names (owner-only permissions), flushes it
// to disk and renames it over that file; a symbolic link is written through. On failure the file is
// untouched and no temporary file is left (Fault::WriteFailed, or Fault::Refused for a target that is not
// a regular file).
Status writeFileAtomically(const std::string& path, std::string_view bytes);
// The same with the file's bytes given in parts, one after the other.
Status writeFileAtomically(const std::string& path, std::initializer_list<std::string_view> parts);
// The same with the bytes handed over as they are made: `produce` gives each piece to the sink in order and
// returns false when it could not make them all.
Status writeFileAtomically(const std::string& name, const std::function<bool(const PieceSink& write)>& produce);

// The same, but a symbolic link at `path` is replaced as the link it is, never written through: for a file in a
// folder that others can write to, where a link planted at its name could point at any file of the user's.
Status replaceFileAtomically(const std::string& path, std::string_view bytes);

// The same, but whole or not at all: written to a temporary name, flushed, then given its name only if
// nothing has it yet. A copy that is announced is therefore always complete.
Status writeNewFileAtomically(const std::string& path, std::string_view bytes);

// Many new files made together (an import's photographs): each is created under its name, never over anything
// that has it nor through a symbolic link (owner-only; Fault::Duplicate when the name is taken), and written
// without waiting for the disk; flushFiles then makes them all durable at once. A stop before the flush may leave
// a file cut short under its name, so nothing may name these files before flushFiles has succeeded. A file that
// could not be written whole is removed again (Fault::WriteFailed).
Status writeNewFileUnflushed(const std::string& path, std::string_view bytes);
// Flushes the files' bytes and names to disk (on Linux, one flush of each file system they are on).
Status flushFiles(const std::vector<std::string>& paths);

// Adds the bytes at the end of an existing regular file, never through a symbolic link, and flushes them to
// disk: for a file that only grows, whose reader takes what is whole (a stop or a full disk may leave part of
// the bytes). Fault::NotFound when there is no such file; Fault::WriteFailed otherwise.
Status appendToFile(const std::string& path, std::string_view bytes);

// Gives a file another name: never over anything that has the new name, and never following a symbolic link
// at either name (a link is moved as the link it is). Within one file system it is a rename; across file
// systems the file is copied beside the new name, flushed to disk and given that name, and only then is the
// original removed. On failure the file has its old name only (Fault::NotFound: nothing has it; Fault::Refused:
// something has the new name, or a link or other non-regular file would have to be copied; Fault::WriteFailed
// otherwise).
Status moveFile(const std::string& from, const std::string& to);
// Whether moveFile(from, to) can be done now, asked before anything that depends on it is written: the file is
// there and can be moved (a link only within its file system), both folders take a new file, and across file
// systems the new one has room for the copy. Whether something has the name `to` is the caller's to ask.
Status checkMoveFile(const std::string& from, const std::string& to);

// Removes the temporary files that writes of these files (beside one another, in one folder) stopped midway
// left (a kill, a power cut; io/DatabaseFiles.h names them): they may hold what a file held then, in plain
// text. The folder is read once. Only for a caller that guards every write of the files (the database's lock),
// so that none is under way; one that cannot be removed stays, as it did.
void removeStaleTemporaries(std::initializer_list<std::string> files);

// Whether two names name the same file: the same file on disk, or the same path once links are followed.
bool sameFile(const std::string& a, const std::string& b);

// Whether anything, a dangling symbolic link included, has this name.
bool fileExists(const std::string& path);

// What a name names, the link itself where it is a symbolic link (never what it points to).
enum class FileKind { Missing, Regular, Link, Folder, Other };
FileKind fileKindOf(const std::string& path);
// Creates an empty file readable and writable by its owner only, whatever the umask; never through a symbolic
// link and never over anything that has the name (Fault::Duplicate then).
Status createPrivateFile(const std::string& path);
// Takes every permission but the owner's from an existing file (nothing on Windows, where the folder's do).
Status makeOwnerOnly(const std::string& path);
// The first `count` bytes of a regular file (fewer when it is shorter), without following a symbolic link or
// waiting on a pipe: Fault::NotFound when nothing has the name, Fault::Unreadable for anything else.
Expected<std::string> readFileStart(const std::string& path, std::size_t count);

// A file name as the file system library takes it, and back: names are UTF-8 (on Windows as on POSIX, where
// they are the bytes as they are).
std::filesystem::path pathOf(std::string_view name);
std::string nameOf(const std::filesystem::path& path);
// An environment variable's value in UTF-8; empty when it is not set.
std::string environmentValue(const char* name);

// For tests that stop a process at each of its writes in turn: `hook` is called each time a write of this process
// has reached the disk (a whole file renamed into place, bytes added and flushed). None is set by the program.
void setAfterDurableWrite(void (*hook)());
void afterDurableWrite();

// "it is larger than N MiB": the reason a read of more than `limit` bytes is refused.
std::string tooLargeReason(std::size_t limit);

} // namespace qm
