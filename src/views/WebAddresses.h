// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web addresses the Help menu opens, in one place.
#include <string>
#include <string_view>

namespace qm {

// The definition search: the term goes in place of %s, percent-encoded.
inline constexpr std::string_view kSearchHost = "https://www.google.com";
inline constexpr std::string_view kSearchPathAndQuery = "/search?&&q=define:%s&&sa=X&&oi=glossary_definition";
// An overview of the classification method (the meta programs of neuro-linguistic programming).
inline constexpr std::string_view kOverviewAddress = "https://en.wikipedia.org/wiki/Neuro-linguistic_programming";
// The product's web site.
inline constexpr std::string_view kProductSite = "https://www.corvane.com/";

// The search address for a term: every byte of the term that is not unreserved is percent-encoded, so a
// term with blanks, "&", "#", "%" or letters beyond ASCII is searched for as typed.
std::string definitionSearchUrl(std::string_view term);

} // namespace qm
