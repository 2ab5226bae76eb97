#include "PrintDevice.h"

namespace qm {

namespace {
PrintTargetHook& hook() {
    static PrintTargetHook h;
    return h;
}
} // namespace

void setPrintTargetHook(PrintTargetHook h) {
    hook() = std::move(h);
}

std::unique_ptr<PrintDevice> openPrintTarget() {
    if (hook()) return hook()();
    return nullptr; // the default printer's device is not built yet: printing reports that it failed
}

} // namespace qm
