// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary stored files to the loader. The first byte picks the settings (scrambled or not, and the
// password), the rest is the file. Whatever loads must survive a save and a reload unchanged.
#include "format/Codec.h"
#include "format/DatabaseFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool crypt = data[0] & 1;
    const std::string password(1, static_cast<char>(data[0] >> 1));
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    qm::ProfileTable table(data[0] % 7 == 0 ? 3 : 0);
    qm::LoadReport report;
    qm::decodeStoredForm(bytes, crypt, password, table, report);

    std::string plain = qm::formatDatabase(table);
    std::string stored = plain;
    if (crypt) qm::scramble(stored, qm::keyByte(password));
    if (data[0] & 2) stored = qm::gzipCompress(stored, 1);

    qm::ProfileTable again(table.capacity());
    qm::LoadReport second;
    qm::decodeStoredForm(stored, crypt, password, again, second);
    if (!second.complete() || qm::formatDatabase(again) != plain) std::abort();
    return 0;
}
