// SPDX-License-Identifier: GPL-3.0-or-later
// Any file given to an import as a vCard file and as a contacts CSV: each reader ends (no hang, no crash), and
// every text of every card it reads is valid UTF-8, as the workspace takes it.
#include "contacts/ContactsCsv.h"
#include "contacts/VCard.h"
#include "model/TextUtil.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_contacts: %s\n", what);
    std::abort();
}

void checkCards(const qm::ContactFile& file) {
    for (const qm::ContactCard& c : file.cards) {
        for (std::string_view text :
             {std::string_view(c.uid), std::string_view(c.firstNames), std::string_view(c.lastName),
              std::string_view(c.location), std::string_view(c.birthPlace), std::string_view(c.work),
              std::string_view(c.rest)})
            if (!qm::isValidUtf8(text)) fail("a card's text is not UTF-8");
        if (c.birthDay < 0 || c.birthDay > 31 || c.birthMonth < 0 || c.birthMonth > 12 || c.birthYear < 0)
            fail("a birthday out of its range");
        if (c.gender < -1 || c.gender > 4) fail("a gender out of its range");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkCards(qm::readVCards(bytes));
    qm::Expected<qm::ContactFile> csv = qm::readContactsCsv(bytes);
    if (csv.ok()) checkCards(*csv);
    return 0;
}
