#include "Cli.h"

namespace qm::cli {

namespace {
int run(Session& s, const Args& args) {
    s.load();
    int code = kDone;
    auto slot = findProfile(s, args, code);
    if (!slot) return code;
    s.table().clearProfile(*slot);
    return s.save();
}
} // namespace

extern const Command kDeleteCommand = {"delete",
                                       "delete NAME | delete --slot N",
                                       "deletes a profile, then saves",
                                       "Deletes the profile and saves.\n",
                                       alwaysWrites,
                                       checkProfileArgs,
                                       run};

} // namespace qm::cli
