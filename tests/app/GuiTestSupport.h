// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the GUI tests: the main installs a programming-error handler that fails the running test (a test that
// expects such errors collects them instead), and a fixture with a main window.
#include "ui/Hooks.h"
#include "app/MainWindow.h"
#include "settings/SettingsStore.h"
#include "views/Outcomes.h"
#include "model/SheetText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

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

// A main window over a fresh state in a folder and settings of its own; message boxes are collected.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        state = std::make_unique<Workspace>();
        window = std::make_unique<MainWindow>(*state);
        ui::setMessageHook([this](const std::string& t, const std::string& c) { messages.emplace_back(t, c); });
    }
    void TearDown() override {
        ui::setModalHook({});
        ui::setMessageHook({});
        ui::setUrlHook({});
        ui::setQuestionHook({});
        setTodayForTests(std::nullopt);
    }

    TempDir dir;
    std::unique_ptr<Workspace> state;
    std::unique_ptr<MainWindow> window;
    std::vector<std::pair<std::string, std::string>> messages;
};

} // namespace qm::test
