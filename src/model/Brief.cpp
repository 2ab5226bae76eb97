// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/Brief.h"

#include <algorithm>

namespace qm {

std::vector<DimensionLean> leansOf(const ProfileRecord& record) {
    std::vector<DimensionLean> leans;
    leans.reserve(kMetaDimensions.size());
    for (const MetaDimension& d : kMetaDimensions) {
        const std::int64_t first = record.*d.firstCounter, second = record.*d.secondCounter;
        DimensionLean lean{d.label, {}, 0, 0};
        // Counters are never negative as stored, but a damaged one must not make a lean of a negative total.
        const std::int64_t a = std::max<std::int64_t>(first, 0), b = std::max<std::int64_t>(second, 0);
        lean.total = static_cast<std::int32_t>(std::min<std::int64_t>(a + b, INT32_MAX));
        if (a != b) {
            lean.option = a > b ? d.firstOption : d.secondOption;
            lean.count = static_cast<std::int32_t>(std::max(a, b));
        }
        leans.push_back(lean);
    }
    // The leading counter's share of both, compared as cross products so that no rounding orders two alike.
    std::stable_sort(leans.begin(), leans.end(), [](const DimensionLean& x, const DimensionLean& y) {
        if (x.option.empty() != y.option.empty()) return y.option.empty();
        const std::int64_t lhs = std::int64_t{x.count} * y.total, rhs = std::int64_t{y.count} * x.total;
        if (lhs != rhs) return lhs > rhs;
        return x.total > y.total;
    });
    return leans;
}

// Placeholder until the brief's words are settled: the facts and the leans only.
std::vector<BriefSection> briefSections(const Brief& brief) {
    std::vector<BriefSection> sections(1);
    sections[0].lines.push_back(brief.firstNames + " " + brief.lastName);
    sections[0].lines.push_back("Current Location: " + brief.location);
    sections[0].lines.push_back("Work: " + brief.work);
    BriefSection leans{"Leanings", {}};
    for (const DimensionLean& l : brief.leans)
        leans.lines.push_back(std::string(l.dimension) + ": " + std::string(l.option) + ", " + std::to_string(l.count) +
                              " of " + std::to_string(l.total));
    sections.push_back(std::move(leans));
    return sections;
}

} // namespace qm
