// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintDevice.h"

#include <algorithm>

namespace qm {

PagePicture topLeftOf(const PagePicture& picture, int width, int height) {
    PagePicture part{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) return part;
    const int columns = std::min(width, picture.width);
    for (int y = 0; y < std::min(height, picture.height); ++y)
        std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width, columns,
                    part.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    return part;
}

namespace {
PrintTargetHook& hook() {
    static PrintTargetHook h;
    return h;
}
} // namespace

void setPrintTargetHook(PrintTargetHook h) {
    hook() = std::move(h);
}

Expected<std::unique_ptr<PrintDevice>> openPrintTarget() {
    if (hook()) return hook()();
    return defaultPrinterDevice();
}

} // namespace qm
