// SPDX-License-Identifier: GPL-3.0-or-later
// Oracles for the journal's packed values as a file gives them back (a bulk row's body, a sealed row's values):
// the input's first byte is how many values a record has, its second how many records there are, the rest the
// packed bytes.
//  - packedRecords ends on any bytes and never trusts the count for room; what it takes is exactly that many
//    records of that many values, one after another, ending with the bytes: each value of each is taken whole,
//    and the last ends where the bytes do;
//  - unpack takes exactly the values it is asked for, and nothing after them; packed again they are the bytes.
#include "journal/Packed.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_packed: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t fields = data[0] % 8;
    const std::int64_t count = data[1];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    if (std::optional<std::vector<std::size_t>> at = qm::packedRecords(bytes, fields, count)) {
        if (static_cast<std::int64_t>(at->size()) != count) fail("a record count other than the one asked for");
        std::size_t end = 0;
        for (std::size_t i = 0; i < at->size(); ++i) {
            if ((*at)[i] != end) fail("a record that does not start where the one before ended");
            std::string_view rest = bytes.substr((*at)[i]);
            for (std::size_t f = 0; f < fields; ++f)
                if (!qm::takePacked(rest)) fail("a value of a record taken is cut off");
            end = bytes.size() - rest.size();
        }
        if (end != bytes.size()) fail("bytes after the last record");
    }
    if (std::optional<std::vector<std::string>> values = qm::unpack(bytes, fields)) {
        std::string again;
        for (const std::string& v : *values)
            qm::appendPacked(again, v);
        if (again != bytes) fail("values unpacked do not pack back to their bytes");
    }
    return 0;
}
