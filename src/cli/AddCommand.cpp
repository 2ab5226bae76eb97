#include "Cli.h"
#include "Messages.h"

#include <iostream>

namespace qm::cli {

namespace {

int check(const Args& args) {
    if (args.size() != 2) return usage("add needs FIRST and LAST");
    if (args[0].empty() || args[1].empty()) {
        error("first names and last name must not be empty"); // refused, as the dialog refuses them
        return kRefused;
    }
    return kDone;
}

int run(Session& s, const Args& args) {
    s.load();
    ProfileRecord r = resetRecord();
    copyText(r.firstNames, args[0]);
    copyText(r.lastName, args[1]);
    AddResult result = addNamedProfile(s.table(), r);
    if (result.outcome == AddOutcome::Duplicate) {
        error(std::string(kHaltCaption) + ": " + std::string(kDuplicateNameMessage));
        return kRefused;
    }
    if (result.outcome == AddOutcome::TableFull)
        error(std::string(kErrorCaption) + ": " + std::string(kTableFullMessage));
    // The dialog saves also when the table was full; so does the tool.
    int saved = s.save();
    if (saved != kDone) return saved;
    if (result.outcome == AddOutcome::TableFull) return kRefused;
    std::cout << result.index << '\t' << displayNameOf(r) << '\n';
    return kDone;
}

} // namespace

extern const Command kAddCommand = {
    "add",
    "add FIRST LAST",
    "adds a profile as the Add Profile dialog does, then saves",
    "Adds an empty profile with these names and saves. Empty names and names already present are refused.\n",
    alwaysWrites,
    check,
    run};

} // namespace qm::cli
