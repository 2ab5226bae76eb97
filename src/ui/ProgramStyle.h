// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The look of the program's windows on Qt: the desktop's style, with group boxes as the dialog manager draws
// them.

namespace qm::ui {

// Makes the program's style the application's. Call once the application exists, before the first window.
void useProgramStyle();

} // namespace qm::ui
