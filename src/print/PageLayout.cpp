// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PageLayout.h"

#include "model/TextUtil.h"

#include <algorithm>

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
    // The side box reaches to W + G - 2M, the lower box down to V + G - 174S - 2M. The lower box ends one
    // margin before the side box, which reaches down beside it: a long line of the lower text wraps there
    // (wrapToWidth) rather than printing over the classification.
    page.side = {M + kPrintPhotoWidth * S + G, M, W + G - 2 * M - 1, V - M - 1};
    page.lower = {M, M + kPrintPhotoHeight * S + G, std::min(W - 2 * M, page.side.left - M) - 1,
                  V + G - kPrintPhotoHeight * S - 2 * M - 1};
    page.sideText = general + "\n\n\n" + classification;
    page.lowerText = cutTo(lower, 512);
    return page;
}

namespace {
// Where a line may be broken inside a word: before any byte that does not continue a UTF-8 character.
std::size_t characterEnd(std::string_view text, std::size_t from) {
    std::size_t end = from + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end;
}

// Appends `line` broken so that each piece is at most `width` wide: at blanks where it can, inside a word
// only where the word alone is wider.
void wrapLine(std::string_view line, int width, const TextMeasure& measure, std::string& out) {
    std::string current;
    bool first = true;
    auto emit = [&](std::string_view piece) {
        if (!first) out += '\n';
        out += piece;
        first = false;
    };
    std::size_t from = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', from);
        const std::string_view word =
            line.substr(from, blank == std::string_view::npos ? std::string_view::npos : blank - from);
        std::string candidate = from == 0 ? std::string(word) : current + " " + std::string(word);
        if (from == 0 || current.empty() || measure(candidate) <= width) {
            current = std::move(candidate);
        } else {
            emit(current);
            current = std::string(word);
        }
        // A word wider than the box on its own: as many characters as fit (one at least) to a line.
        while (measure(current) > width) {
            std::size_t fits = characterEnd(current, 0);
            for (std::size_t next = characterEnd(current, fits); fits < current.size();
                 next = characterEnd(current, next)) {
                if (measure(std::string_view(current).substr(0, next)) > width) break;
                fits = next;
            }
            if (fits >= current.size()) break; // one character wider than the box: the edge cuts it
            emit(std::string_view(current).substr(0, fits));
            current.erase(0, fits);
        }
        if (blank == std::string_view::npos) break;
        from = blank + 1;
    }
    emit(current);
}
} // namespace

std::string wrapToWidth(std::string_view text, int width, const TextMeasure& measure) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        if (line.ends_with('\r')) line.remove_suffix(1);
        wrapLine(line, width, measure, out);
        if (end == std::string_view::npos) return out;
        out += '\n';
        from = end + 1;
    }
}

} // namespace qm
