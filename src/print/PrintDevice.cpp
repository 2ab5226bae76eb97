// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintDevice.h"

#include "print/Printout.h"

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
    return defaultPrinterDevice();
}

} // namespace qm
