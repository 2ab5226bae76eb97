// SPDX-License-Identifier: GPL-3.0-or-later
// A build without libsodium (the Windows build, for now): a sealed file is still recognised, so it is refused
// with a clear message and never read as anything else, but nothing can be sealed or opened.
#include "format/Seal.h"

namespace qm {

namespace {
Status unavailable() {
    return Status::failure(Fault::Unreadable,
                           "this build of Quillmark cannot open or make sealed files: it was built without libsodium");
}
} // namespace

SealCost defaultSealCost() {
    return {2, std::uint64_t(64) << 20};
}

SealCost fastestSealCost() {
    return {1, 8192};
}

bool withinSealCostBound(SealCost cost) {
    return cost.passes >= 1 && cost.passes <= kMaxSealCost.passes && cost.memoryBytes >= 8192 &&
           cost.memoryBytes <= kMaxSealCost.memoryBytes;
}

Expected<SealCost> readSealHeader(std::string_view) {
    return unavailable();
}

SealKey::~SealKey() = default;

bool SealKey::deriveSubkey(std::uint64_t, std::string_view, unsigned char*, std::size_t) const {
    return false;
}

Expected<std::unique_ptr<SealKey>> SealKey::create(std::string_view, SealCost) {
    return unavailable();
}

Expected<std::unique_ptr<SealKey>> SealKey::forFile(std::string_view, std::string_view) {
    return unavailable();
}

std::string sealHeader(const SealKey&) {
    return {};
}

bool sealInto(std::string&, const SealKey&, const PieceSink&) {
    return false;
}

std::string seal(std::string_view, const SealKey&) {
    return {};
}

Expected<std::string> unseal(std::string_view, const SealKey&) {
    return unavailable();
}

} // namespace qm
