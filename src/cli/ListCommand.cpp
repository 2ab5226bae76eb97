#include "Cli.h"

#include <iostream>

namespace qm::cli {

namespace {
int run(Session& s, const Args&) {
    s.load();
    for (const auto& entry : s.table().nameList())
        std::cout << entry.slot << '\t' << entry.name << '\n';
    return kDone;
}
} // namespace

extern const Command kListCommand = {
    "list",
    "list",
    "one line per profile: slot, a tab, the display name",
    "Prints one line per used slot, in slot order: the slot number, a tab and the display name.\n",
    neverWrites,
    noArguments,
    run};

} // namespace qm::cli
