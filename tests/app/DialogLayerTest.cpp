#include "Dialog.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::ui;

namespace {

const char* const kTestTemplates = R"({"dialogs": [
 {"id": 900, "caption": "Test", "font": "MS Shell Dlg", "pointSize": 8, "size": [200, 120], "style": ["centered"],
  "controls": [
   {"id": 1, "kind": "edit", "rect": [5, 5, 60, 12], "style": ["number"]},
   {"id": 2, "kind": "edit", "rect": [5, 20, 60, 40], "style": ["multiline", "wantreturn", "vscroll"]},
   {"id": 3, "kind": "listbox", "rect": [70, 5, 60, 60], "style": ["sort", "notify"]},
   {"id": 4, "kind": "listbox", "rect": [135, 5, 60, 60]},
   {"id": 5, "kind": "combobox", "rect": [5, 65, 60, 60], "style": ["sort"]},
   {"id": 6, "kind": "checkbox", "rect": [70, 70, 60, 10], "text": "Check & see"},
   {"id": 7, "kind": "button", "rect": [5, 100, 50, 14], "text": "Go"},
   {"id": 8, "kind": "static", "rect": [70, 85, 100, 10], "text": "Tom & Jerry <b>x</b>"},
   {"id": 9, "kind": "dropdown", "rect": [135, 70, 60, 40]},
   {"kind": "groupbox", "rect": [0, 0, 200, 120], "text": "All"}
  ]}
]})";

const TemplateSet& testTemplates() {
    static TemplateSet set = [] {
        QString error;
        return *parseTemplates(kTestTemplates, error);
    }();
    return set;
}

class Recorder : public Dialog {
public:
    Recorder() : Dialog(testTemplates().dialogs[0]) {}
    std::vector<int> commands;
    bool closed = false;

protected:
    void onCommand(int id) override { commands.push_back(id); }
    void onClose() override {
        closed = true;
        endDialog();
    }
};

void press(QWidget* w, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

} // namespace

TEST(DialogLayer, DialogUnitsUseTheFontsBaseUnits) {
    BaseUnits u{7, 13};
    EXPECT_EQ(toPixels(u, 4, 8, 128, 111), QRect(7, 13, 224, 180));
    EXPECT_EQ(toPixels({6, 13}, 277, 263, 1, 1).topLeft(), QPoint(416, 427)); // MulDiv rounds
    Recorder d;
    BaseUnits measured = baseUnits(d.font());
    EXPECT_GT(measured.x, 3);
    EXPECT_GT(measured.y, 8);
    EXPECT_EQ(d.client()->size(), toPixels(measured, 0, 0, 200, 120).size());
    EXPECT_EQ(d.item(7)->geometry(), toPixels(measured, 5, 100, 50, 14));
}

TEST(DialogLayer, EscapeNeverClosesAndEnterPressesOnlyAFocusedButton) {
    Recorder d;
    d.show();
    press(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    d.item(1)->setFocus();
    press(d.item(1), Qt::Key_Return); // an edit has the focus: nothing
    EXPECT_TRUE(d.commands.empty());
    d.item(7)->setFocus();
    press(d.item(7), Qt::Key_Return);
    EXPECT_EQ(d.commands, std::vector<int>{7});
    d.close(); // the close box
    EXPECT_TRUE(d.closed);
}

TEST(DialogLayer, SortedListsKeepTheirSlots) {
    Recorder d;
    for (auto [name, slot] : {std::pair{"mary Smith", 4}, {"Anna Lee", 9}, {"Mary Smith", 2}, {"Bob", 0}})
        d.listAdd(3, name, slot);
    std::vector<std::string> order;
    for (int i = 0; i < d.listCount(3); ++i)
        order.push_back(d.listText(3, i));
    EXPECT_EQ(order, (std::vector<std::string>{"Anna Lee", "Bob", "mary Smith", "Mary Smith"}));
    EXPECT_EQ(d.listSlot(3, 2), 4);
    EXPECT_EQ(d.listSlot(3, 3), 2); // equal names stay apart by their slots
    EXPECT_EQ(d.listSelection(3), -1);
    d.listSelect(3, 1);
    EXPECT_EQ(d.listSelection(3), 1);
    EXPECT_TRUE(d.commands.empty()); // selecting from code sends no command

    d.listAdd(4, "zeta");
    d.listAdd(4, "alpha"); // unsorted list: in the order added
    d.listInsert(4, 0, "first");
    EXPECT_EQ(d.listText(4, 0), "first");
    EXPECT_EQ(d.listText(4, 2), "alpha");
    d.listAdd(5, "b");
    d.listAdd(5, "a");
    EXPECT_EQ(d.listText(5, 0), "a");
    d.listReset(3);
    EXPECT_EQ(d.listCount(3), 0);
}

TEST(DialogLayer, TextsAreCutToTheBufferAndShownAsTyped) {
    Recorder d;
    d.setItemText(2, "line one\r\nline two");
    EXPECT_EQ(d.itemText(2), "line one\r\nline two");
    d.setItemText(8, "Zo\xC3\xAB & Co");
    EXPECT_EQ(qobject_cast<QLabel*>(d.item(8))->text(), QString::fromUtf8("Zo\xC3\xAB & Co"));
    EXPECT_EQ(qobject_cast<QLabel*>(d.item(8))->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.itemText(8, 5), "Zo\xC3\xAB"); // 4 bytes fit, the ë is whole
    EXPECT_EQ(d.itemText(8, 4), "Zo");         // the ë would be split: left out
    d.setItemText(8, "goals\r\nmore");
    EXPECT_EQ(qobject_cast<QLabel*>(d.item(8))->text(), QStringLiteral("goals\nmore"));
    d.setItemText(8, "caf\xE9"); // Windows-1252 bytes are shown as such
    EXPECT_EQ(qobject_cast<QLabel*>(d.item(8))->text(), QString::fromUtf8("caf\xC3\xA9"));

    auto* number = qobject_cast<QLineEdit*>(d.item(1));
    number->setFocus();

    for (QChar c : QStringLiteral("4a2-")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(number, &key);
    }
    EXPECT_EQ(d.itemText(1), "42"); // digits only
    d.setChecked(6, true);
    EXPECT_TRUE(d.isChecked(6));
    d.showItem(7, false);
    EXPECT_FALSE(d.item(7)->isVisibleTo(&d));
}

TEST(DialogLayer, MessageBoxesAndNestedModalRunsAreScriptable) {
    std::vector<std::pair<std::string, std::string>> shown;
    setMessageHook([&](const std::string& t, const std::string& c) { shown.emplace_back(t, c); });
    std::vector<int> opened;
    setModalHook([&](Dialog& d) {
        opened.push_back(static_cast<int>(opened.size()));
        if (opened.size() == 1) {
            // The outer dialog opens a nested one, which the hook also runs and ends.
            Recorder inner;
            EXPECT_EQ(inner.runModal(), 0);
            messageBox(&d, "Done inside", "Halt");
        }
        d.endDialog();
    });
    Recorder outer;
    EXPECT_EQ(outer.runModal(), 0);
    setModalHook({});
    setMessageHook({});
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{"Done inside", "Halt"}));
}

TEST(DialogLayer, MalformedTemplatesAreRefused) {
    QString error;
    EXPECT_FALSE(parseTemplates("{\"dialogs\": [", error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(parseTemplates(R"({"dialogs": [{"id": 1, "controls": [{"kind": "slider"}]}]})", error));
    EXPECT_TRUE(error.contains("slider"));
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
