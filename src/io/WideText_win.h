// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows speaks UTF-16 through its wide ("W") functions; our texts are UTF-8. One conversion each way.
#include <string>
#include <string_view>

namespace qm {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring wideOf(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8Of(std::wstring_view text);

} // namespace qm
