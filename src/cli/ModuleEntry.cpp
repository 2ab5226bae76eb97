// SPDX-License-Identifier: GPL-3.0-or-later
// libquillmark_cli_pdf.so found and loaded once for every command that draws or reads pictures with Qt.
#include "cli/PdfModule.h"

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::cli {

namespace {

Expected<void*> loadModule() {
    std::vector<std::string> candidates;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back((self.parent_path() / "libquillmark_cli_pdf.so").string());
    candidates.emplace_back(QM_CLI_PDF_MODULE_INSTALLED);
    candidates.emplace_back(QM_CLI_PDF_MODULE_BUILT); // the tests' processes lie elsewhere in the build tree
    std::string why;
    for (const std::string& path : candidates) {
        // Every entry present, or the next candidate: an older module beside the tool is not half used.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (::dlsym(module, kPrintPdfSymbol) && ::dlsym(module, kSheetPhotoSymbol) &&
                ::dlsym(module, kBriefPdfSymbol))
                return module;
            ::dlclose(module);
        }
        if (const char* error = ::dlerror(); error && why.empty()) why = error;
    }
    return Status::failure(Fault::Unreadable, "the tool's printing module libquillmark_cli_pdf.so could not be "
                                              "loaded" +
                                                  (why.empty() ? std::string() : " (" + why + ")"));
}

} // namespace

Expected<void*> moduleEntry(const char* symbol) {
    static const Expected<void*> module = loadModule(); // once, whichever thread asks first
    if (!module.ok()) return module.status();
    if (void* entry = ::dlsym(*module, symbol)) return entry;
    return Status::failure(Fault::Unreadable, std::string("the tool's printing module has no entry ") + symbol);
}

} // namespace qm::cli
