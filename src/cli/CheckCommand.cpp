#include "Cli.h"

#include <iostream>

namespace qm::cli {

namespace {
int run(Session& s, const Args&) {
    LoadReport report = s.load();
    std::cout << "database: " << report.fileName << (report.fileFound ? "" : " (absent)") << '\n';
    std::cout << "profiles read: " << report.recordsRead << '\n';
    std::cout << "capacity: " << s.table().capacity() << '\n';
    std::string form = report.gzip ? "gzip" : "plain";
    if (report.scrambled) form += report.gzip ? " of scrambled text" : " scrambled";
    if (report.sealed) form = report.locked ? "sealed (not opened)" : "sealed: " + form;
    std::cout << "stored form: " << form << '\n';
    if (report.complete()) {
        std::cout << "problems: none\n";
        return kDone;
    }
    std::cout << "problems:\n  " << indent(report.summary()) << '\n';
    return kUnreadable;
}
} // namespace

extern const Command kCheckCommand = {
    "check",
    "check",
    "reports profiles read, capacity, stored form and every problem; never writes",
    "Loads the database and reports the profiles read, the capacity, the stored form and every problem. Exits with 3 "
    "when the file could not be read completely. Never writes.\n",
    neverWrites,
    noArguments,
    run};

} // namespace qm::cli
