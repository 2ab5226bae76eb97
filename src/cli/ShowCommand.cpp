#include "Cli.h"
#include "ExportFields.h"
#include "SheetText.h"

#include <iostream>

namespace qm::cli {

namespace {
int run(Session& s, const Args& args) {
    const int loaded = s.loadForReading();
    int code = kDone;
    auto slot = findProfile(s, args, code);
    if (!slot) return loaded != kDone ? loaded : code;
    ProfileRecord r = s.table().getProfile(*slot);
    std::cout << "{\"slot\": " << *slot << ", \"general\": " << jsonString(generalText(r, today()))
              << ", \"academic\": " << jsonString(academicText(r))
              << ", \"maintained\": " << jsonString(maintainedText(r))
              << ", \"psychology\": " << jsonString(psychologyText(r)) << "}\n";
    return loaded;
}
} // namespace

extern const Command kShowCommand = {
    "show",
    "show NAME | show --slot N",
    "the four sheet texts as JSON",
    "Prints {\"slot\", \"general\", \"academic\", \"maintained\", \"psychology\"}: the sheet's four texts as the main "
    "window shows them.\n",
    neverWrites,
    checkProfileArgs,
    run};

} // namespace qm::cli
