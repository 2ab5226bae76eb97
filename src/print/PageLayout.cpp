// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PageLayout.h"

#include "model/TextUtil.h"

namespace qm {

namespace {
std::string cutTo(std::string text, std::size_t bufferSize) {
    text.resize(utf8SafeCut(text, bufferSize - 1));
    return text;
}
} // namespace

std::string printJobName(std::string_view firstNames, std::string_view lastName) {
    return cutTo(std::string(firstNames) + " " + std::string(lastName) + "'s Psychological Profile", 256);
}

PageLayout pageLayout(int W, int V, const std::string& general, const std::string& classification,
                      const std::string& lower) {
    constexpr int S = kPrintPhotoScale, M = kPrintMargin, G = kPrintGap;
    PageLayout page;
    page.photo = {M, M, M + kPrintPhotoWidth * S - 1, M + kPrintPhotoHeight * S - 1};
    // The side box reaches to W + G - 2M, the lower box down to V + G - 174S - 2M.
    page.side = {M + kPrintPhotoWidth * S + G, M, W + G - 2 * M - 1, V - M - 1};
    page.lower = {M, M + kPrintPhotoHeight * S + G, W - 2 * M - 1, V + G - kPrintPhotoHeight * S - 2 * M - 1};
    page.sideText = general + "\n\n\n" + classification;
    page.lowerText = cutTo(lower, 512);
    return page;
}

} // namespace qm
