// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuiTestSupport.h"
#include "ui/ProgramStyle.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace qm::test {
void installFailingProgrammingErrorHandler() {
    ui::setProgrammingErrorHandler([](const std::string& what) { ADD_FAILURE() << "programming error: " << what; });
}
} // namespace qm::test

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qm::ui::useProgramStyle(); // the program's look, as main() sets it
    testing::InitGoogleTest(&argc, argv);
    qm::test::installFailingProgrammingErrorHandler();
    return RUN_ALL_TESTS();
}
