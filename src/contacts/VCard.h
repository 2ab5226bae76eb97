// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vCard 2.1, 3.0 and 4.0 as phones and mail programs write them: one or many cards a file, folded lines,
// QUOTED-PRINTABLE with soft line breaks and a CHARSET, base64 and data: photographs, escaped \, \; \n, grouped
// properties (item1.ADR), CR LF or LF, a byte order mark, 8-bit text without a charset (UTF-8 where it is valid,
// else Windows-1252).
#include "contacts/ContactCard.h"

#include <string_view>

namespace qm {

// Whether the bytes are a vCard file: after a byte order mark and blank lines, BEGIN:VCARD (any case).
bool looksLikeVCard(std::string_view bytes);

// Every card of the file, in order. Never fails: what cannot be read is told (in the file's `told` or the card's),
// and a card without END:VCARD ends at the next BEGIN:VCARD or the file's end.
ContactFile readVCards(std::string_view bytes);

} // namespace qm
