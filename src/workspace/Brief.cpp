// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholder until the journal's side is built: the facts and leans from the table, no history.
#include "model/SheetText.h"
#include "model/TextUtil.h"
#include "workspace/Workspace.h"

namespace qm {

Expected<Brief> Workspace::brief(std::int32_t slot, int /*meetings*/) {
    if (slot < 0 || slot >= table_.capacity() || table_.isFreeSlot(slot))
        return Status::failure(Fault::NotFound, "no profile in slot " + std::to_string(slot));
    const ProfileRecord r = table_.getProfile(slot);
    Brief b;
    b.slot = slot;
    b.firstNames = displayUtf8(r.firstNames);
    b.lastName = displayUtf8(r.lastName);
    b.location = displayUtf8(r.location);
    b.work = displayUtf8(r.work);
    b.photoPath = r.photoPath;
    b.leans = leansOf(r);
    b.primaryGoals = displayUtf8(r.primaryGoals);
    b.secondaryGoals = displayUtf8(r.secondaryGoals);
    return b;
}

Expected<std::vector<DueProfile>> Workspace::due(std::int64_t /*days*/) {
    return Status::failure(Fault::Refused, "not built yet");
}

} // namespace qm
