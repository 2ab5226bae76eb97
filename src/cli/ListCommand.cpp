#include "Cli.h"

#include <iostream>

namespace qm::cli {

namespace {
int run(Session& s, const Args&) {
    int code = s.loadForReading(); // what could be read is listed; the exit code tells it was not all
    for (const auto& entry : s.table().nameList())
        std::cout << entry.slot << '\t' << printable(entry.name) << '\n';
    return code;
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
