// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an import reads, known by its content: the tool's own JSON export, a vCard file, or a contacts CSV; and how
// much of it is read at most, before anything is locked.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm {

enum class ImportFormat { Json, VCard, Csv, Unknown };

// The format the bytes show: a JSON text starts with [ or { (after a byte order mark and blanks); a vCard file and
// a contacts CSV are known by their first lines.
ImportFormat importFormatOf(std::string_view bytes);
// The format a name gives ("json", "vcard", "csv"); Unknown for another.
ImportFormat importFormatNamed(std::string_view name);

// How much an import reads at most, per profile the table can hold, at least 64 MiB and at most 1 GiB: 64 KiB for a
// JSON export (far more than a profile's export takes), 1 MiB for contacts (a card may carry a photograph).
std::size_t importLimit(std::int32_t capacity, ImportFormat format);

} // namespace qm
