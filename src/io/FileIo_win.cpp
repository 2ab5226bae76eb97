// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/FileIo.h"

#include "io/DatabaseFiles.h"

#include "io/WideText_win.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <vector>

namespace qm {

// Names are UTF-8, as the program's texts are: the wide functions take them, so a name in any language works.

namespace {

// Turns the thread's last Windows error into text: the system's message in UTF-8 with trailing
// line breaks and full stops cut off, or "error N" with the bare code when the system has no
// message for it. Callers that close a handle first take this text before the close, since the
// close can replace the last error.
std::string reason() {
    wchar_t text[256] = {};
    const DWORD code = GetLastError();
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 256,
                        nullptr))
        return "error " + std::to_string(code);
    std::string s = utf8Of(text);
    // A message ending in ".\r\n" loses all three characters, so it can follow a colon inside a
    // longer sentence.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.'))
        s.pop_back();
    return s;
}

Status writeFailed(std::string message) {
    return Status::failure(Fault::WriteFailed, std::move(message));
}

// WriteFile takes a DWORD count, so the bytes go in pieces of at most 1 GiB (1 << 30); a piece may
// be taken only in part, and the rest follows in the next round.
bool writeAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // A write that reports zero bytes taken counts as a failure; otherwise the loop would
        // never end.
        if (!WriteFile(h, bytes.data(), piece, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A new file beside `path` that no other process has, with a name of its own.
HANDLE temporaryBeside(const std::string& path, std::string& temp) {
    // The name joins the process id and a count shared by every thread of the process, so two
    // processes or two threads never try the same name; the process id also lets a name left
    // behind be told apart.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + std::string(kWindowsTemporaryMark) + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(counter++);
        HANDLE h =
            CreateFileW(wideOf(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name leads to another try with the next count; success or any other failure
        // returns at once. After 100 taken names the caller gets INVALID_HANDLE_VALUE.
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// Writes, flushes to disk and closes; the error, or empty.
std::string finish(HANDLE h, const std::string& path, const std::function<bool(const PieceSink&)>& produce) {
    // Always closes `h`, so the caller must not close it again. The first error wins: a failed
    // write, then a `produce` that gave up, then a failed flush, then a failed close.
    std::string error;
    bool failedWrite = false;
    // Once one write fails, the sink skips writing and returns false for every later piece, so a
    // producer that ignores the result writes nothing after the failure.
    const bool produced = produce([&](std::string_view piece) {
        failedWrite = failedWrite || !writeAll(h, piece);
        return !failedWrite;
    });
    if (failedWrite)
        error = "cannot write the new " + path + ": " + reason();
    else if (!produced)
        error = "the new " + path + " could not be made";
    else if (!FlushFileBuffers(h))
        error = "cannot flush the new " + path + " to disk: " + reason();
    if (!CloseHandle(h) && error.empty()) error = "cannot close the new " + path + ": " + reason();
    return error;
}

Status takenName(const std::string& from, const std::string& to) {
    return Status::failure(Fault::Refused, "cannot move " + from + " to " + to + ": that name is taken");
}

// Whether a new file can be made beside `path`: made and removed, as a save makes one.
Status probeBeside(const std::string& path) {
    std::string temp;
    HANDLE h = temporaryBeside(path, temp);
    if (h == INVALID_HANDLE_VALUE) return writeFailed("cannot create a file beside " + path + ": " + reason());
    CloseHandle(h);
    DeleteFileW(wideOf(temp).c_str());
    return {};
}

// The volume a name is on ("C:\\"), or empty when it cannot be told.
std::wstring volumeOf(const std::string& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    std::error_code ec;
    // A name that cannot be made absolute leaves `full` empty, and the call below then fails and
    // gives the empty result.
    const std::wstring full = std::filesystem::absolute(pathOf(path), ec).wstring();
    if (!GetVolumePathNameW(full.c_str(), volume, MAX_PATH + 1)) return {};
    return volume;
}
} // namespace

std::filesystem::path pathOf(std::string_view name) {
    // Built from a u8string so the library reads the bytes as UTF-8, not in the ANSI code page
    // that a narrow string would be read in.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string nameOf(const std::filesystem::path& path) {
    // The path's UTF-8 form, copied byte for byte into a std::string.
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::string environmentValue(const char* name) {
    // The narrow environment is in the ANSI code page; the wide one holds every name.
    const wchar_t* value = _wgetenv(wideOf(name).c_str());
    return value ? utf8Of(value) : std::string();
}

Expected<std::string> readWholeFile(const std::string& path, std::size_t limit) {
    // Directories are turned away before opening, because CreateFileW without
    // FILE_FLAG_BACKUP_SEMANTICS cannot open one; any failure to get attributes is reported as
    // NotFound.
    const DWORD attributes = GetFileAttributesW(wideOf(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Status::failure(Fault::NotFound, "it does not exist");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Status::failure(Fault::Unreadable, "it is not a regular file");
    // Every share mode is granted, so other processes may keep writing, renaming or deleting the
    // file while it is read.
    HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Status::failure(Fault::Unreadable, "cannot open the file: " + reason());
    // Refuses pipes, consoles and devices, which could otherwise block a read or never end.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return Status::failure(Fault::Unreadable, "it is not a regular file");
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        const std::string why = reason();
        CloseHandle(h);
        return Status::failure(Fault::Unreadable, "cannot read the file: " + why);
    }
    // The size is checked before any memory is taken; with the default limit a file of 1 GiB plus
    // one byte is refused.
    if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        CloseHandle(h);
        return Status::failure(Fault::Unreadable, tooLargeReason(limit));
    }
    // The buffer is sized once from the size taken above; bytes added after that are not read, and
    // a file that got shorter stops at a zero read and is cut to what arrived.
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t at = 0;
    while (at < bytes.size()) {
        DWORD read = 0;
        // ReadFile also takes a DWORD count, so a large file is read in pieces of at most 1 GiB.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        if (!ReadFile(h, bytes.data() + at, piece, &read, nullptr)) {
            const std::string why = reason();
            CloseHandle(h);
            return Status::failure(Fault::Unreadable, "cannot read the file: " + why);
        }
        if (read == 0) break; // it grew shorter meanwhile
        at += read;
    }
    bytes.resize(at);
    CloseHandle(h);
    return bytes;
}

namespace {
// Replaces the file at `path`; a link there (a reparse point) is replaced as the link it is, which the move does.
Status writeAtomically(const std::string& path, const std::function<bool(const PieceSink& write)>& produce) {
    // Only a folder is refused here; a reparse point at the name is not followed, because
    // MoveFileExW replaces the name itself.
    const DWORD attributes = GetFileAttributesW(wideOf(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Status::failure(Fault::Refused, "cannot replace " + path + ": it is not a regular file (a folder)");
    std::string temp;
    HANDLE h = temporaryBeside(path, temp);
    if (h == INVALID_HANDLE_VALUE)
        return writeFailed("cannot create a temporary file beside " + path + ": " + reason());
    // The temporary file is written, flushed and closed before the rename, so the name only ever
    // holds the old bytes or the complete new ones.
    std::string error = finish(h, path, produce);
    // The replacement is one step, written through to disk before it returns.
    if (error.empty() &&
        !MoveFileExW(wideOf(temp).c_str(), wideOf(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = "cannot replace " + path + ": " + reason();
    if (!error.empty()) {
        // On every failure, including a failed rename, the temporary file is deleted, so the
        // target stays as it was.
        DeleteFileW(wideOf(temp).c_str());
        return writeFailed(error);
    }
    // Runs only after the move's write-through has finished, so a test hook that stops here finds
    // the new file durable.
    afterDurableWrite();
    return {};
}

} // namespace

Status writeFileAtomically(const std::string& name, const std::function<bool(const PieceSink& write)>& produce) {
    // The link is resolved first, so the move replaces the file the link points to and the link
    // itself stays.
    return writeAtomically(resolveLinks(name), produce);
}

Status replaceFileAtomically(const std::string& path, std::string_view bytes) {
    return writeAtomically(path, [&](const PieceSink& write) { return write(bytes); });
}

FileKind fileKindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wideOf(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileKind::Missing : FileKind::Other;
    }
    // Checked before the folder bit: a junction carries both attributes and is reported as a Link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Folder;
    return (attributes & FILE_ATTRIBUTE_DEVICE) ? FileKind::Other : FileKind::Regular;
}

Status createPrivateFile(const std::string& path) {
    // A new file in the user's folder takes that folder's permissions, which are the user's own.
    HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const bool exists = GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS;
        return Status::failure(exists ? Fault::Duplicate : Fault::WriteFailed,
                               "cannot create " + path + ": " + reason());
    }
    CloseHandle(h);
    return {};
}

// Always succeeds without changing anything: here the folder's permissions decide who may open the
// file.
Status makeOwnerOnly(const std::string&) {
    return {};
}

Expected<std::string> readFileStart(const std::string& path, std::size_t count) {
    // The kind is checked first, so a link, folder or device is refused with its own reason before
    // anything is opened.
    switch (fileKindOf(path)) {
    case FileKind::Missing:
        return Status::failure(Fault::NotFound, "it does not exist");
    case FileKind::Link:
        return Status::failure(Fault::Unreadable, "it is a symbolic link");
    case FileKind::Folder:
        return Status::failure(Fault::Unreadable, "it is a folder");
    case FileKind::Other:
        return Status::failure(Fault::Unreadable, "it is not a regular file");
    case FileKind::Regular:
        break;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT keeps the open from following a link put at the name after the
    // check above.
    HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Status::failure(Fault::Unreadable, "cannot open the file: " + reason());
    std::string bytes(count, '\0');
    DWORD got = 0;
    const bool ok =
        GetFileType(h) == FILE_TYPE_DISK &&
        ReadFile(h, bytes.data(), static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20)), &got, nullptr);
    const std::string why = ok ? std::string() : reason();
    CloseHandle(h);
    if (!ok) return Status::failure(Fault::Unreadable, "cannot read the file: " + why);
    bytes.resize(got);
    return bytes;
}

std::string temporaryPrefixOf(const std::string& path) {
    // The prefix is the file's own name plus the mark, which is also the start of every name
    // temporaryBeside gives for that file.
    return nameOf(pathOf(path).filename()) + std::string(kWindowsTemporaryMark);
}

std::string longestTemporaryNameOf(const std::string& file) {
    // temporaryBeside's process id and count, each at its largest.
    const std::string largest = std::to_string(std::numeric_limits<DWORD>::max()),
                      count = std::to_string(std::numeric_limits<unsigned>::max());
    return temporaryPrefixOf(file) + largest + "-" + count;
}

std::size_t fileNameLength(std::string_view fileName) {
    // Counts UTF-16 units: "é" is two bytes in UTF-8 but one unit, and an emoji is four bytes but
    // two units.
    return wideOf(fileName).size();
}

std::string fileNameLengthText(std::size_t length) {
    return std::to_string(length) + " characters (one beyond U+FFFF, an emoji say, counts as two)";
}

void removeStaleTemporaries(std::initializer_list<std::string> files) {
    if (files.size() == 0) return;
    std::vector<std::string> prefixes;
    for (const std::string& f : files)
        prefixes.push_back(temporaryPrefixOf(resolveLinks(f)));
    const std::filesystem::path first = pathOf(resolveLinks(*files.begin()));
    // A bare file name has an empty parent, so the current folder is read instead.
    const std::filesystem::path folder =
        first.parent_path().empty() ? std::filesystem::path(L".") : first.parent_path();
    std::error_code ec;
    // On an error the iterator stays at its end, so an unreadable folder removes nothing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string file = nameOf(entry.path().filename());
        for (const std::string& prefix : prefixes)
            if (file.compare(0, prefix.size(), prefix) == 0 && fileKindOf(nameOf(entry.path())) == FileKind::Regular)
                DeleteFileW(entry.path().c_str()); // one in use stays
    }
}

Status writeNewFileAtomically(const std::string& path, std::string_view bytes) {
    std::string temp;
    HANDLE h = temporaryBeside(path, temp);
    if (h == INVALID_HANDLE_VALUE)
        return writeFailed("cannot create a temporary file beside " + path + ": " + reason());
    std::string error = finish(h, path, [&](const PieceSink& write) { return write(bytes); });
    // Never over anything: without MOVEFILE_REPLACE_EXISTING, a file that appeared under the name meanwhile is kept.
    if (error.empty() && !MoveFileExW(wideOf(temp).c_str(), wideOf(path).c_str(), MOVEFILE_WRITE_THROUGH))
        error = "cannot create " + path + ": " + reason();
    if (!error.empty()) DeleteFileW(wideOf(temp).c_str());
    return error.empty() ? Status() : writeFailed(error);
}

Status writeNewFileUnflushed(const std::string& path, std::string_view bytes) {
    // CREATE_NEW fails on any name taken, a reparse point's included: nothing is followed.
    HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const std::string why = reason();
        return Status::failure(code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? Fault::Duplicate
                                                                                         : Fault::WriteFailed,
                               "cannot create " + path + ": " + why);
    }
    const bool ok = writeAll(h, bytes);
    // The reason is taken before CloseHandle, which could change the last error.
    const std::string why = ok ? std::string() : reason();
    CloseHandle(h);
    if (ok) return {};
    // A file that could not be written whole is removed, so its name never holds part of the
    // bytes.
    DeleteFileW(wideOf(path).c_str());
    return writeFailed("cannot write " + path + ": " + why);
}

Status flushFiles(const std::vector<std::string>& paths) {
    // Each file is opened and flushed on its own, in the order given, and the first failure stops
    // the loop; files after it are not flushed.
    for (const std::string& path : paths) {
        HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        const bool ok = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
        const std::string why = ok ? std::string() : reason();
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!ok) return writeFailed("cannot flush " + path + " to disk: " + why);
    }
    if (!paths.empty()) afterDurableWrite();
    return {};
}

Status appendToFile(const std::string& path, std::string_view bytes) {
    // The kind is read twice, once for each test; a missing file gives NotFound, and a link,
    // folder or device gives WriteFailed.
    if (fileKindOf(path) == FileKind::Missing)
        return Status::failure(Fault::NotFound, "cannot open " + path + ": it does not exist");
    if (fileKindOf(path) != FileKind::Regular)
        return Status::failure(Fault::WriteFailed, "cannot add to " + path + ": it is not a regular file");
    // FILE_APPEND_DATA without GENERIC_WRITE makes every write go to the end of the file; other
    // processes may read but not write while it is open.
    HANDLE h = CreateFileW(wideOf(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Status::failure(Fault::WriteFailed, "cannot open " + path + ": " + reason());
    // The flush runs only after every byte has been written, and afterDurableWrite runs only after
    // both have succeeded.
    const bool ok = writeAll(h, bytes) && FlushFileBuffers(h);
    const std::string why = ok ? std::string() : reason();
    CloseHandle(h);
    if (!ok) return Status::failure(Fault::WriteFailed, "cannot add to " + path + ": " + why);
    afterDurableWrite();
    return {};
}

Status moveFile(const std::string& from, const std::string& to) {
    const DWORD attributes = GetFileAttributesW(wideOf(from).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Status::failure(Fault::NotFound, "cannot move " + from + ": it does not exist");
    // A taken name is refused before anything is moved; the move below also never replaces, for a
    // name that is taken between the two steps.
    if (fileExists(to)) return takenName(from, to);
    // Without MOVEFILE_REPLACE_EXISTING nothing is replaced; without MOVEFILE_COPY_ALLOWED another volume
    // fails here and is copied below, where the copy is flushed before the original goes.
    if (MoveFileExW(wideOf(from).c_str(), wideOf(to).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return takenName(from, to);
    if (code != ERROR_NOT_SAME_DEVICE) return writeFailed("cannot move " + from + " to " + to + ": " + reason());
    // The link and folder test comes only after the move fails with ERROR_NOT_SAME_DEVICE: on one
    // volume a link is moved as the link it is.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return Status::failure(Fault::Refused, "cannot move " + from +
                                                   " to another volume: it is not a regular "
                                                   "file (a link is not followed)");
    HANDLE in = CreateFileW(wideOf(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return writeFailed("cannot read " + from + ": " + reason());
    std::string temp;
    HANDLE out = temporaryBeside(to, temp);
    if (out == INVALID_HANDLE_VALUE) {
        const std::string why = reason();
        CloseHandle(in);
        return writeFailed("cannot create a file beside " + to + ": " + why);
    }
    bool readFailed = false;
    // The copy goes through `finish`, so it is flushed and closed before it gets the new name; a
    // failed read ends the copy and its reason replaces any other error.
    std::string error = finish(out, to, [&](const PieceSink& write) {
        char buffer[1 << 16];
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(in, buffer, sizeof buffer, &read, nullptr)) {
                readFailed = true;
                return false;
            }
            if (read == 0) return true;
            if (!write(std::string_view(buffer, read))) return false;
        }
    });
    // The last error still comes from the failed ReadFile here, since `finish` stops writing as
    // soon as `produce` returns false.
    if (readFailed) error = "cannot read " + from + ": " + reason();
    CloseHandle(in);
    if (error.empty() && !MoveFileExW(wideOf(temp).c_str(), wideOf(to).c_str(), MOVEFILE_WRITE_THROUGH))
        error = "cannot create " + to + ": " + reason();
    if (!error.empty()) {
        DeleteFileW(wideOf(temp).c_str());
        return writeFailed(error);
    }
    // The file never has two names: where the original cannot be removed, the copy goes again.
    if (!DeleteFileW(wideOf(from).c_str())) {
        error = "cannot remove " + from + " after copying it: " + reason();
        DeleteFileW(wideOf(to).c_str());
        return writeFailed(error);
    }
    return {};
}

Status checkMoveFile(const std::string& from, const std::string& to) {
    const DWORD attributes = GetFileAttributesW(wideOf(from).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Status::failure(Fault::NotFound, "cannot move " + from + ": it does not exist");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Status::failure(Fault::Refused, "cannot move " + from + ": it is not a regular file");
    // Both folders are probed even when they are the same one, so a move never starts where a file
    // cannot be created.
    if (Status ok = probeBeside(to); !ok.ok()) return ok;
    if (Status ok = probeBeside(from); !ok.ok()) return ok;
    const std::wstring volume = volumeOf(to);
    // A volume that cannot be found is treated as the same volume, so the size check is skipped
    // and the move is expected to be a rename.
    if (volume.empty() || CompareStringOrdinal(volume.c_str(), -1, volumeOf(from).c_str(), -1, TRUE) == CSTR_EQUAL)
        return {}; // a rename
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Status::failure(Fault::Refused, "cannot move " + from + " to another volume: it is a link");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ULARGE_INTEGER available{};
    std::error_code ec;
    // The free space is asked of the target's folder, because the name `to` does not exist yet.
    const std::wstring folder = std::filesystem::absolute(pathOf(to), ec).parent_path().wstring();
    if (GetFileAttributesExW(wideOf(from).c_str(), GetFileExInfoStandard, &data) &&
        GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart < ((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow))
        return writeFailed("cannot copy " + from + " to " + to + ": there is not room enough on its volume");
    return {};
}

} // namespace qm
