#include "Cli.h"
#include "Printout.h"
#include "SheetText.h"

#include <QGuiApplication>
#include <iostream>

namespace qm::cli {

namespace {

// NAME | --slot N, then --pdf FILE.
bool split(const Args& args, Args& profile, std::string& file) {
    if (args.size() < 3 || args[args.size() - 2] != "--pdf" || args.back().empty()) return false;
    profile.assign(args.begin(), args.end() - 2);
    file = args.back();
    return true;
}

int check(const Args& args) {
    Args profile;
    std::string file;
    if (!split(args, profile, file)) return usage("print needs NAME or --slot N, then --pdf FILE");
    return checkProfileArgs(profile);
}

int run(Session& s, const Args& args) {
    Args profile;
    std::string file;
    split(args, profile, file);
    const int loaded = s.loadForReading();
    int code = kDone;
    auto slot = findProfile(s, profile, code);
    if (!slot) return loaded != kDone ? loaded : code;

    // The page is drawn without a window: Qt's offscreen platform gives the fonts.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quillmark-cli";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    const ProfileRecord r = s.table().getProfile(*slot);
    SheetPage page{std::string(textOf(r.firstNames)),
                   std::string(textOf(r.lastName)),
                   generalText(r, today()),
                   psychologyText(r),
                   academicText(r),
                   sheetPhoto(std::string(textOf(r.photoPath)))};
    auto device = pdfDevice(file);
    if (!printSheet(page, *device)) {
        error(device->error());
        return kUnreadable;
    }
    std::cerr << "printed " << printable(displayNameOf(r)) << " to " << file << "\n";
    return loaded;
}

} // namespace

extern const Command kPrintCommand = {
    "print",
    "print NAME|--slot N --pdf FILE",
    "the profile's printed page as a PDF file",
    "Makes the page that File > Print sends to the printer, as a PDF file at 600 dots per inch on the locale's "
    "paper. An existing FILE is replaced only once the new one is complete.\n",
    neverWrites,
    check,
    run};

} // namespace qm::cli
