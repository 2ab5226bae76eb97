// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The contacts CSV files of Google Contacts (its older header, "Given Name", "Family Name", and its current one,
// "First Name", "Last Name") and of Outlook, known by their header rows: " ::: " separates several values in one
// cell; UTF-8 with or without a byte order mark, UTF-16 with one, or Windows-1252.
#include "base/Status.h"
#include "contacts/ContactCard.h"

#include <string_view>

namespace qm {

// Whether the bytes are such a file: their header row is Google's or Outlook's.
bool looksLikeContactsCsv(std::string_view bytes);

// Every row as a card, in order; Fault::Invalid, with why, for a text that is no such file (no header row of
// these programs, or a quote left open at the end).
Expected<ContactFile> readContactsCsv(std::string_view bytes);

} // namespace qm
