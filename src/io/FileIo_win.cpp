// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/FileIo.h"

#include <filesystem>
#include <fstream>

namespace qm {

// The same contract through the standard library.

Expected<std::string> readWholeFile(const std::string& path, std::size_t limit) {
    std::error_code ec;
    if (!fileExists(path)) return Status::failure(Fault::NotFound, "it does not exist");
    if (!std::filesystem::is_regular_file(path, ec))
        return Status::failure(Fault::Unreadable, "it is not a regular file");
    if (std::filesystem::file_size(path, ec) > limit && !ec)
        return Status::failure(Fault::Unreadable, tooLargeReason(limit));
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::failure(Fault::Unreadable, "cannot open the file");
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return Status::failure(Fault::Unreadable, "cannot read the file");
    return bytes;
}

Status writeFileAtomically(const std::string& path, const std::function<bool(const PieceSink& write)>& produce) {
    std::string temp = path + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const bool produced = produce([&](std::string_view bytes) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return static_cast<bool>(out);
        });
        if (!produced) out.setstate(std::ios::failbit);
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temp);
            return Status::failure(Fault::WriteFailed, "cannot write " + temp);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp);
        return Status::failure(Fault::WriteFailed, "cannot replace " + path + ": " + ec.message());
    }
    return {};
}

Status writeNewFileAtomically(const std::string& path, std::string_view bytes) {
    if (fileExists(path)) return Status::failure(Fault::WriteFailed, "cannot create " + path + ": it exists");
    const std::string temp = path + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            out.close();
            std::filesystem::remove(temp);
            return Status::failure(Fault::WriteFailed, "cannot write " + path);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) std::filesystem::remove(temp);
    return ec ? Status::failure(Fault::WriteFailed, "cannot create " + path + ": " + ec.message()) : Status();
}

} // namespace qm
