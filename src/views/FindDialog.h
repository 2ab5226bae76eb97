// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Options > Find... (Ctrl+F): every profile's facts and the journal's entries and notes that hold the typed
// words, found again at each change of the text; Show puts the result's profile on the sheet and opens its
// journal at the entry (a fact just shows the profile, and the window closes).
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"
#include "workspace/Workspace.h"

#include <string>
#include <vector>

namespace qm {

// A result's line in the list: name, date and clock, what, and the words around the match, split by tabs
// into the list's columns. Each field is on one line and cut, with an ellipsis, to what its column shows.
std::string findLine(const SearchHit& hit);

class FindDialog : public ui::Dialog {
public:
    FindDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner);
    const std::vector<SearchHit>& hits() const { return hits_; }

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    void search();
    void showChosen();

    Workspace& workspace_;
    ProfileSheet& sheet_;
    std::vector<SearchHit> hits_;
};

} // namespace qm
