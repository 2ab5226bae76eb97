// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File > Import...: a contacts file (vCard, a contacts CSV of Google or Outlook) or the tool's JSON export chosen,
// read whole and bounded, then every card shown with what an import would do (add, update, skip, and why) before
// anything changes. Import brings them in as one change of the journal; "Take back last import" takes the newest
// import back whole.
#include "contacts/ImportFormat.h"
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"
#include "workspace/Workspace.h"

#include <functional>
#include <string>
#include <vector>

namespace qm {

// A card's line in the list: name, action, and the reason or the changes, split by tabs into the list's columns.
std::string importLine(const CardPlan& card);

class ImportDialog : public ui::Dialog {
public:
    // The preview of a file already read: `source` names it, `bytes` are its content, of `format`.
    ImportDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner, std::string source, std::string bytes,
                 ImportFormat format);

    // File > Import...: the chooser, the file read and its format known (a file too large or of no known format
    // is told, and nothing changes), then the preview.
    static void chooseAndRun(Workspace& workspace, ProfileSheet& sheet, ui::Dialog& owner);

    const ImportPlan& plan() const { return plan_; }

    // Tests answer the chooser here (the file's name, or nothing for a cancel); none: the platform's chooser.
    using FileHook = std::function<std::string()>;
    static void setFileHook(FileHook hook);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    // Plans again (the check box, or after an import was taken back) and fills the list.
    void replan();
    void showPlan();
    // A JSON export: every profile as it would be added, or the first that refuses them all.
    void planJson();
    void importContacts();
    void importJson();
    void takeBack();
    // The sheet shows the first profile brought in; the message says what was done and told.
    void tellImported(std::size_t added, std::size_t updated, std::size_t skipped, std::int32_t first,
                      const std::vector<std::string>& told);
    // The platform's chooser of a file to open: its name, or nothing when cancelled (ImportDialog_qt.cpp,
    // ImportDialog_win.cpp).
    static std::string askFile(ui::Dialog& owner);

    Workspace& workspace_;
    ProfileSheet& sheet_;
    std::string source_, bytes_;
    ImportFormat format_;
    ContactFile file_;
    bool readable_ = true; // a CSV that is no contacts CSV: told, nothing to import
    ImportPlan plan_;
    bool jsonRefused_ = false; // a JSON export that is refused whole
};

} // namespace qm
