// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ImportDialog.h"

#include "contacts/ContactsCsv.h"
#include "contacts/ProfileJson.h"
#include "contacts/VCard.h"
#include "io/FileIo.h"
#include "model/ProfileTable.h"
#include "model/TextUtil.h"
#include "print/CardPhoto.h"
#include "views/JournalDialog.h"
#include "views/Outcomes.h"
#include "workspace/Messages.h"

namespace qm {

namespace {

// The columns' starts from the list's left edge, in dialog units, as the template's headings stand over them.
const std::vector<int> kColumnStarts = {92, 138};
// The characters a name shows in its column of 92 dialog units, an average character being four: the Windows
// list box draws a longer field on over the next column.
constexpr std::size_t kNameCharacters = 22;
ImportDialog::FileHook& fileHook() {
    static ImportDialog::FileHook hook;
    return hook;
}

// A message box shows this many of what was told, and how many more there were.
constexpr std::size_t kMostToldShown = 12;

// The text cut to `characters` characters of UTF-8, the last of them an ellipsis when it was longer.
std::string cutTo(std::string text, std::size_t characters) {
    std::size_t count = 0, keep = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue; // inside a character
        if (count == characters - 1) keep = i;
        if (++count > characters) {
            text.resize(keep);
            return text + "\u2026";
        }
    }
    return text;
}

std::string countsOf(std::size_t added, std::size_t updated, std::size_t skipped) {
    return std::to_string(added) + " added, " + std::to_string(updated) + " updated, " + std::to_string(skipped) +
           " skipped";
}

// Why add refuses a profile of an export, in the program's words for it.
std::string refusalOf(const Status& refused) {
    switch (refused.kind()) {
    case Fault::Duplicate:
        return std::string(kDuplicateNameMessage);
    case Fault::Full:
        return std::string(kTableFullMessage);
    default:
        return refused.message();
    }
}

} // namespace

std::string importLine(const CardPlan& card) {
    std::string line = cutTo(oneLine(card.name), kNameCharacters);
    line += '\t';
    line += actionName(card.action);
    line += '\t';
    std::string why = card.why;
    for (const std::string& change : card.changes)
        why += (why.empty() ? "" : "; ") + change;
    line += oneLine(std::move(why));
    return line;
}

ImportDialog::ImportDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner, std::string source,
                           std::string bytes, ImportFormat format)
    : ui::Dialog(ids::Import::kTemplate, owner), workspace_(workspace), sheet_(sheet), source_(std::move(source)),
      bytes_(std::move(bytes)), format_(format) {
    if (format_ == ImportFormat::VCard) {
        file_ = readVCards(bytes_);
    } else if (format_ == ImportFormat::Csv) {
        Expected<ContactFile> rows = readContactsCsv(bytes_);
        if (rows.ok())
            file_ = std::move(*rows);
        else
            file_.told.push_back("not a contacts CSV import reads: " + rows.message());
        readable_ = rows.ok();
    }
}

void ImportDialog::setFileHook(FileHook hook) {
    fileHook() = std::move(hook);
}

void ImportDialog::chooseAndRun(Workspace& workspace, ProfileSheet& sheet, ui::Dialog& owner) {
    const std::string path = fileHook() ? fileHook()() : askFile(owner);
    if (path.empty()) return;
    const std::string name = nameOf(pathOf(path).filename());
    // Read whole and bounded, as the tool reads it: an export of a full table is far smaller than 64 KiB a
    // profile, and a contacts file than 1 MiB a card.
    const std::int32_t capacity = workspace.table().capacity();
    Expected<std::string> bytes = readWholeFile(path, importLimit(capacity, ImportFormat::VCard));
    if (!bytes.ok()) {
        ui::messageBox(&owner, name + " could not be read: " + bytes.message() + ". Nothing was imported.",
                       captionFor(bytes.kind()));
        return;
    }
    const ImportFormat format = importFormatOf(*bytes);
    if (format == ImportFormat::Unknown) {
        ui::messageBox(&owner,
                       name + " is none of the files Import reads (a vCard file, a contacts CSV of Google Contacts "
                              "or Outlook, or a JSON export of quillmark-cli). Nothing was imported.",
                       kErrorCaption);
        return;
    }
    if (bytes->size() > importLimit(capacity, format)) {
        ui::messageBox(&owner,
                       name + " is larger than Import reads for a table of " + std::to_string(capacity) +
                           " profiles (" + std::to_string(importLimit(capacity, format) >> 20) +
                           " MiB for a JSON export). Nothing was imported.",
                       kErrorCaption);
        return;
    }
    ImportDialog preview(workspace, sheet, &owner, name, std::move(*bytes), format);
    preview.runModal();
}

void ImportDialog::onInit() {
    namespace c = ids::Import;
    setItemText(c::kSource, source_);
    listColumns(c::kCards, kColumnStarts);
    // A JSON export is a backup coming back: all or none, nothing to update.
    enableItem(c::kUpdate, format_ != ImportFormat::Json);
    replan();
    focusItem(c::kCards);
}

void ImportDialog::planJson() {
    plan_ = {};
    jsonRefused_ = false;
    // Added on a copy of the table's profiles, as add adds them: the first refusal refuses the whole export.
    const ProfileTable& table = workspace_.table();
    ProfileTable scratch(table.capacity());
    for (const std::int32_t slot : table.usedSlots())
        scratch.putProfile(table.getProfile(slot), slot);
    ProfileJsonReader reader(bytes_);
    for (std::size_t record = 1;; ++record) {
        ProfileRecord r{};
        std::vector<std::string> changes;
        Expected<bool> more = reader.next(r, changes);
        if (!more.ok()) {
            plan_.told.push_back("not a JSON array of profiles: " + more.message());
            jsonRefused_ = true;
            return;
        }
        if (!*more) return;
        Workspace::ProfileToAdd ready;
        Workspace::prepareToAdd(r, ready);
        CardPlan card;
        card.where = "record " + std::to_string(record);
        card.name = shownNameOf(r);
        if (oneLine(card.name).find_first_not_of(' ') == std::string::npos) card.name = "(no name)";
        Expected<std::int32_t> added = addNamedProfile(scratch, ready.stored);
        card.told = std::move(changes);
        if (added.ok()) {
            card.action = CardAction::Add;
            plan_.cards.push_back(std::move(card));
            continue;
        }
        card.action = CardAction::Skip;
        card.why = refusalOf(added.status());
        plan_.cards.push_back(std::move(card));
        jsonRefused_ = true;
        return;
    }
}

void ImportDialog::replan() {
    namespace c = ids::Import;
    if (format_ == ImportFormat::Json) {
        planJson();
    } else if (readable_) {
        Expected<ImportPlan> planned = workspace_.planImport(file_, isChecked(c::kUpdate));
        if (planned.ok()) {
            plan_ = std::move(*planned);
        } else {
            plan_ = {};
            ui::messageBox(this, "The import could not be planned: " + planned.message() + ".",
                           captionFor(planned.kind()));
        }
    }
    showPlan();
}

void ImportDialog::showPlan() {
    namespace c = ids::Import;
    std::vector<ListEntry> lines;
    lines.reserve(plan_.cards.size());
    for (std::size_t i = 0; i < plan_.cards.size(); ++i)
        lines.push_back({importLine(plan_.cards[i]), static_cast<std::int32_t>(i)});
    listFill(c::kCards, std::move(lines));
    listSelect(c::kCards, plan_.cards.empty() ? -1 : 0);
    const std::size_t adds = plan_.count(CardAction::Add), updates = plan_.count(CardAction::Update);
    std::string summary;
    if (!readable_) {
        summary = "Nothing to import: " + file_.told.front();
    } else if (jsonRefused_) {
        summary = plan_.cards.empty() || plan_.cards.back().action != CardAction::Skip
                      ? "Nothing can be imported: " + (plan_.told.empty() ? std::string() : plan_.told.back())
                      : "Nothing can be imported: a JSON export comes in whole, and " + plan_.cards.back().where +
                            " cannot be added";
    } else {
        summary = std::to_string(plan_.cards.size()) + (plan_.cards.size() == 1 ? " card: " : " cards: ") +
                  std::to_string(adds) + " to add, " + std::to_string(updates) + " to update, " +
                  std::to_string(plan_.count(CardAction::Skip)) + " to skip";
    }
    setItemText(c::kSummary, summary);
    enableItem(c::kImport, readable_ && !jsonRefused_ && adds + updates > 0);
    const Expected<ImportSummary> last = workspace_.lastImport();
    enableItem(c::kTakeBack, last.ok() && last->batch != 0);
}

void ImportDialog::tellImported(std::size_t added, std::size_t updated, std::size_t skipped, std::int32_t first,
                                const std::vector<std::string>& told) {
    if (first >= 0) {
        workspace_.select(first);
        sheet_.showProfile(first);
    }
    std::string text = "Imported from " + source_ + ": " + countsOf(added, updated, skipped) + ".";
    if (!told.empty()) {
        text += "\n\nNot brought in as given:";
        for (std::size_t i = 0; i < told.size() && i < kMostToldShown; ++i)
            text += "\n" + told[i];
        if (told.size() > kMostToldShown) text += "\n(and " + std::to_string(told.size() - kMostToldShown) + " more)";
    }
    if (added + updated > 0) text += "\n\nFile > Import... takes it back with \"Take back last import\".";
    ui::messageBox(this, text, "Quillmark");
}

void ImportDialog::importContacts() {
    ImportOptions options;
    options.update = isChecked(ids::Import::kUpdate);
    options.photos = [](std::string_view encoded) { return sheetPhotoFileOf(encoded); };
    ImportOutcome outcome = workspace_.importCards(file_, options);
    if (!outcome.refused.ok()) {
        ui::messageBox(this, "Nothing was imported: " + outcome.refused.message() + ".",
                       captionFor(outcome.refused.kind()));
        return;
    }
    const ImportPlan& plan = outcome.plan;
    const std::size_t added = plan.count(CardAction::Add), updated = plan.count(CardAction::Update);
    if (added + updated > 0) {
        if (!tellSaved(outcome.saved)) return;
        tellUnpublished(workspace_);
    }
    std::vector<std::string> told = plan.told;
    std::int32_t first = -1;
    for (const CardPlan& card : plan.cards) {
        if (first < 0 && card.action != CardAction::Skip) first = card.slot;
        for (const std::string& line : card.told)
            told.push_back(oneLine(card.name) + ": " + oneLine(line));
    }
    tellImported(added, updated, plan.count(CardAction::Skip), first, told);
    endDialog();
}

void ImportDialog::importJson() {
    planJson(); // against the table as it is now
    if (jsonRefused_) {
        showPlan();
        return;
    }
    const std::int64_t batch = workspace_.newImportBatch(); // one change of the journal, taken back as one
    ProfileJsonReader reader(bytes_);
    std::int32_t first = -1;
    std::vector<std::string> told;
    std::size_t added = 0;
    ProfileRecord r{};
    std::vector<std::string> changes;
    for (Expected<bool> more = reader.next(r, changes); more.ok() && *more; more = reader.next(r, changes)) {
        Workspace::ProfileToAdd ready;
        Workspace::prepareToAdd(r, ready);
        Expected<std::int32_t> slot = workspace_.addImported(ready, batch);
        if (!slot.ok()) { // planned against this table just now: never expected
            ui::messageBox(this, "Nothing was imported: " + refusalOf(slot.status()), captionFor(slot.status().kind()));
            return;
        }
        if (first < 0) first = *slot;
        ++added;
        for (const std::string& change : changes)
            told.push_back(shownNameOf(r) + ": " + change);
        r = ProfileRecord{};
        changes.clear();
    }
    if (!saveOrTell(workspace_)) return;
    tellImported(added, 0, 0, first, told);
    endDialog();
}

void ImportDialog::takeBack() {
    const Expected<ImportSummary> last = workspace_.lastImport();
    if (!last.ok()) {
        ui::messageBox(this, "The last import could not be found: " + last.message() + ".", captionFor(last.kind()));
        return;
    }
    if (last->batch == 0) return;
    const std::string when = dateAndClock(last->time).value_or("(unreadable time)");
    if (!ui::askYesNo(this,
                      "Take back the import of " + when + ": " + std::to_string(last->added) + " added, " +
                          std::to_string(last->updated) +
                          " updated? The profiles it added are deleted (they can be restored), and the facts it "
                          "changed are put back.",
                      "Quillmark"))
        return;
    ImportSummary taken;
    const ChangeResult undone = workspace_.undoImport(&taken);
    if (!undone.refused.ok()) {
        ui::messageBox(this, "Nothing was taken back: " + undone.refused.message() + ".",
                       captionFor(undone.refused.kind()));
    } else if (tellSaved(undone.saved)) {
        tellUnpublished(workspace_);
        if (!taken.photosLeft.empty())
            ui::messageBox(this,
                           "The import was taken back, but a photograph it wrote could not be removed: " +
                               taken.photosLeft.front() + ".",
                           captionFor(Fault::WriteFailed));
    }
    sheet_.showProfile(workspace_.currentIndex());
    replan();
}

void ImportDialog::onCommand(int id, int code) {
    namespace c = ids::Import;
    switch (id) {
    case c::kUpdate:
        if (code == ui::kClicked) replan();
        break;
    case c::kImport:
        if (format_ == ImportFormat::Json)
            importJson();
        else
            importContacts();
        break;
    case c::kTakeBack:
        takeBack();
        break;
    case c::kCancel:
        endDialog();
        break;
    default: // Escape among them
        break;
    }
}

} // namespace qm
