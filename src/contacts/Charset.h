// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The charsets contacts files name, and their bytes made UTF-8. Both contacts readers may use it: a vCard's
// CHARSET parameter and a CSV file's code page come to the same few.
#include <string>
#include <string_view>

namespace qm {

enum class NamedCharset {
    None,        // no charset named (or US-ASCII): UTF-8 where valid, else Windows-1252
    Utf8,        // UTF-8
    Windows1252, // Windows-1252, and ISO-8859-1, which the programs that name it write as Windows-1252
    Other,       // anything else: not read here
};

// The charset a name (as CHARSET=... gives it, any case) stands for.
NamedCharset charsetNamed(std::string_view name);

// The bytes read as Windows-1252 whatever they are, even where they would also be valid UTF-8: every byte is a
// character (the five the code page leaves undefined stand for the C1 controls of their number, as Windows reads
// them), so the result is always valid UTF-8.
std::string utf8OfWindows1252(std::string_view bytes);

} // namespace qm
