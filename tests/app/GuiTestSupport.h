#pragma once
// The GUI tests' main installs a programming-error handler that fails the running test; a test that
// expects such errors collects them instead.
#include "Hooks.h"

#include <functional>
#include <string>
#include <vector>

namespace qm::test {

void installFailingProgrammingErrorHandler();

inline std::vector<std::string> captureProgrammingErrors(const std::function<void()>& body) {
    std::vector<std::string> errors;
    ui::setProgrammingErrorHandler([&](const std::string& what) { errors.push_back(what); });
    body();
    installFailingProgrammingErrorHandler();
    return errors;
}

} // namespace qm::test
