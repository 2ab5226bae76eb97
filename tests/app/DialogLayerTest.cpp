// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Dialog.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QStyle>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

using namespace qm;
using namespace qm::ui;

namespace {

// Three dialogs in file order, 900, 902 and 901, so the position in `dialogs` and the id differ:
// index 1 is the group-box-only dialog 902, and index 2 is dialog 901. Dialog 900 holds one
// control of each kind. Its minBaseUnits of 20 x 40 fixes the pixel sizes checked below. Dialog
// 901 carries the misspelled styles "centred" and "nubmer" and a "sort" on a list, which the
// programming-error test expects to be reported.
const char* const kTestTemplates = R"({"dialogs": [
 {"id": 900, "caption": "Test", "font": "MS Shell Dlg", "pointSize": 8, "size": [200, 120], "style": ["centered"],
  "minBaseUnits": [20, 40],
  "controls": [
   {"id": 1, "kind": "edit", "rect": [5, 5, 60, 12], "style": ["number"]},
   {"id": 2, "kind": "edit", "rect": [5, 20, 60, 40], "style": ["multiline", "wantreturn", "vscroll"]},
   {"id": 3, "kind": "listbox", "rect": [70, 5, 60, 60], "style": ["notify"]},
   {"id": 4, "kind": "listbox", "rect": [135, 5, 60, 60]},
   {"id": 5, "kind": "combobox", "rect": [5, 65, 60, 60]},
   {"id": 6, "kind": "checkbox", "rect": [70, 70, 60, 10], "text": "Check & see"},
   {"id": 7, "kind": "button", "rect": [5, 100, 50, 14], "text": "Go"},
   {"id": 8, "kind": "static", "rect": [70, 85, 100, 10], "text": "Tom & Jerry <b>x</b>"},
   {"id": 9, "kind": "dropdown", "rect": [135, 70, 60, 40]},
   {"id": 10, "kind": "edit", "rect": [70, 100, 60, 12]},
   {"kind": "groupbox", "rect": [0, 0, 200, 120], "text": "All"}
  ]},
 {"id": 902, "caption": "Frames", "font": "MS Shell Dlg", "pointSize": 8, "size": [100, 60],
  "controls": [{"kind": "groupbox", "rect": [5, 5, 90, 50], "text": "Group"}]},
 {"id": 901, "caption": "Bad", "font": "MS Shell Dlg", "size": [50, 50], "style": ["centred"],
  "controls": [{"id": 1, "kind": "edit", "rect": [0, 0, 10, 10], "style": ["nubmer"]},
               {"id": 2, "kind": "listbox", "rect": [0, 10, 10, 10], "style": ["sort"]}]}
]})";

// Parsed on the first call and kept in a function-local static, so every Recorder in every test
// shares one TemplateSet.
const TemplateSet& testTemplates() {
    static TemplateSet set = *parseTemplates(kTestTemplates);
    return set;
}

// Records each command it is sent as an (id, code) pair in arrival order, and marks a close. The
// tests compare `commands` with exact sequences, so they clear it between steps to keep the steps
// apart.
class Recorder : public Dialog {
public:
    // `which` is a position in the template file, not a dialog id: 0 builds dialog 900 and 2
    // builds dialog 901.
    explicit Recorder(int which = 0) : Dialog(testTemplates().dialogs[which]) {}
    std::vector<std::pair<int, int>> commands;
    bool closed = false;

protected:
    void onCommand(int id, int code) override { commands.emplace_back(id, code); }
    void onClose() override {
        closed = true;
        // Result 7 is what `closing.runModal()` must return when the close box ends the dialog.
        endDialog(7);
    }
};

// Sends only a KeyPress, with no release, through sendEvent. The dialog has handled the key by the
// time this returns, so the test can check `commands` at once.
void press(QWidget* w, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

using Commands = std::vector<std::pair<int, int>>;

} // namespace

TEST(DialogLayer, LayoutInDialogUnits) {
    // The first argument is the base units, and the rest are x, y, width and height in dialog
    // units. Horizontal values scale by base x / 4 and vertical ones by base y / 8: 4*7/4 = 7,
    // 8*13/8 = 13, 128*7/4 = 224, and 111*13/8 = 180.375, which comes out as 180.
    EXPECT_EQ(toPixels({7, 13}, 4, 8, 128, 111), QRect(7, 13, 224, 180));
    // 277*6/4 = 415.5 becomes 416 and 263*13/8 = 427.375 becomes 427, so a half rounds up.
    EXPECT_EQ(toPixels({6, 13}, 277, 263, 1, 1).topLeft(), QPoint(416, 427)); // MulDiv rounds
    // The template asks for base units of at least 20 x 40, more than any font here gives: x * 20 / 4 and
    // y * 40 / 8 pixels.
    Recorder d;
    // 200 x 120 dialog units become 200*5 = 1000 by 120*5 = 600 pixels.
    EXPECT_EQ(d.client()->size(), QSize(1000, 600));
    // Button 7's rect [5, 100, 50, 14] times 5 on each axis gives 25, 500, 250 and 70.
    EXPECT_EQ(d.item(7)->geometry(), QRect(25, 500, 250, 70));
    // Only lower bounds are checked, because the measured units depend on the font the system
    // actually resolves.
    BaseUnits measured = baseUnits(QFont(QStringLiteral("DejaVu Sans"), 8));
    EXPECT_GT(measured.x, 3);
    EXPECT_GT(measured.y, 8);
}

TEST(DialogLayer, EscapeNeverClosesAndEnterPressesOnlyAFocusedButton) {
    Recorder d;
    d.show();
    // Escape must leave the dialog visible; it reaches onClose only through the close box.
    press(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    // In an edit or a list, Enter is theirs to tell, and presses no button.
    for (int id : {1, 3}) {
        d.item(id)->setFocus();
        press(d.item(id), Qt::Key_Return);
    }
    EXPECT_EQ(d.commands, (Commands{{1, kEntered}, {3, kEntered}}));
    d.commands.clear();
    // With focus on button 7, Enter gives exactly one kClicked from that button.
    d.item(7)->setFocus();
    press(d.item(7), Qt::Key_Return);
    EXPECT_EQ(d.commands, (Commands{{7, kClicked}}));
    // close() goes through the onClose override, which both sets `closed` and ends the dialog.
    d.close(); // the close box
    EXPECT_TRUE(d.closed);
}

TEST(DialogLayer, CommandsCarryTheirNotificationCode) {
    Recorder d;
    d.show();
    d.listAdd(3, "Anna", 4);
    d.listAdd(3, "Bob", 9);
    auto* list = qobject_cast<QListWidget*>(d.item(3));
    QRect second = list->visualItemRect(list->item(1));
    // The single click on "Bob" produces the first command, kSelectionChanged. The double click
    // may produce more than one command, so kDoubleClicked is only searched for, while the button
    // click must come last.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseClick(d.item(7), Qt::LeftButton);
    ASSERT_GE(d.commands.size(), 3u);
    EXPECT_EQ(d.commands.front(), (std::pair{3, kSelectionChanged}));
    EXPECT_NE(std::find(d.commands.begin(), d.commands.end(), std::pair{3, kDoubleClicked}), d.commands.end());
    EXPECT_EQ(d.commands.back(), (std::pair{7, kClicked}));
    // Index 1 is "Bob", the entry that was clicked.
    EXPECT_EQ(d.listSelection(3), 1);
    // A one-line edit tells what the user types, and not what code sets.
    d.commands.clear();
    // Text set from code must give no kTextChanged, so the two typed characters account for
    // exactly two commands.
    d.setItemText(10, "set");
    QTest::keyClicks(d.item(10), "ab");
    EXPECT_EQ(d.commands, (Commands{{10, kTextChanged}, {10, kTextChanged}}));

    // Changing a list from code sends nothing, also when an entry was selected.
    d.commands.clear();
    // Neither selecting from code nor emptying the list notifies, even though an entry was
    // selected when the reset came.
    d.listSelect(3, 0);
    d.listReset(3);
    EXPECT_EQ(d.listCount(3), 0);
    EXPECT_TRUE(d.commands.empty());
    // 0x30000 | 7 is 196615, whose low 16 bits are 7, so the command arrives as control 7's.
    d.sendCommand(0x30000 | 7, kClicked); // only the low 16 bits of the id count
    EXPECT_EQ(d.commands, (Commands{{7, kClicked}}));
}

TEST(DialogLayer, ListsKeepTheOrderGivenWithTheirSlotsAndBytes) {
    // A list never sorts itself: the views sort before they fill it (model/ListOrder.h).
    Recorder d;
    // "mary Smith" and "Mary Smith" differ only by case, and they stay apart in the order given.
    for (auto [name, slot] : {std::pair{"mary Smith", 4}, {"Anna Lee", 9}, {"Mary Smith", 2}, {"Bob", 0}})
        d.listAdd(3, name, slot);
    std::vector<std::string> order;
    for (int i = 0; i < d.listCount(3); ++i)
        order.push_back(d.listText(3, i));
    EXPECT_EQ(order, (std::vector<std::string>{"mary Smith", "Anna Lee", "Mary Smith", "Bob"}));
    EXPECT_EQ(d.listSlot(3, 0), 4);
    EXPECT_EQ(d.listSlot(3, 2), 2);
    // Nothing has been selected yet, which listSelection reports as -1.
    EXPECT_EQ(d.listSelection(3), -1);
    // listFill replaces the whole contents: "b" is now index 0 and the four earlier entries are
    // gone, while the given order and slots are kept.
    d.listFill(3, {{"b", 1}, {"a", 2}});
    EXPECT_EQ(d.listText(3, 0), "b");
    EXPECT_EQ(d.listSlot(3, 1), 2);

    // A Windows-1252 name is shown as such and handed back as the bytes it was added with.
    int at = d.listAdd(4, "Zo\xEB");
    EXPECT_EQ(qobject_cast<QListWidget*>(d.item(4))->item(at)->text(), QString::fromUtf8("Zo\xC3\xAB"));
    EXPECT_EQ(d.listText(4, at), "Zo\xEB");
    d.listAdd(4, "alpha"); // unsorted list: in the order added
    // Inserting at 0 moves "Zo\xEB" to index 1 and "alpha" to index 2.
    d.listInsert(4, 0, "first");
    EXPECT_EQ(d.listText(4, 0), "first");
    EXPECT_EQ(d.listText(4, 2), "alpha");
    // A combo box also keeps entries in the order added: "b" stays first although "a" sorts before
    // it.
    d.listAdd(5, "b");
    d.listAdd(5, "a");
    EXPECT_EQ(d.listText(5, 0), "b");
    d.listAdd(9, "caf\xE9", 3);
    d.listSelect(9, 0);
    EXPECT_EQ(d.itemText(9), "caf\xE9"); // a drop-down list reads as its selected entry
}

TEST(DialogLayer, TextsKeepTheirBytesUntilTheUserChangesThem) {
    Recorder d;
    // The widget shows the CRLF as a single newline, but itemText hands back the bytes as they
    // were set, CR included.
    d.setItemText(2, "line one\r\nline two");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(d.item(2))->toPlainText(), QStringLiteral("line one\nline two"));
    EXPECT_EQ(d.itemText(2), "line one\r\nline two");
    // The label is in plain-text format, so markup and ampersands in a text are shown as
    // characters.
    d.setItemText(8, "Zo\xC3\xAB & Co");
    EXPECT_EQ(qobject_cast<QLabel*>(d.item(8))->text(), QString::fromUtf8("Zo\xC3\xAB & Co"));
    EXPECT_EQ(qobject_cast<QLabel*>(d.item(8))->textFormat(), Qt::PlainText);
    // The second argument counts a terminating byte, like a C buffer size. A limit of 5 leaves
    // room for the 4 bytes of "Zo" plus ë, while 4 leaves 3 bytes, which would cut ë in half.
    EXPECT_EQ(d.itemText(8, 5), "Zo\xC3\xAB"); // 4 bytes fit, the ë is whole
    EXPECT_EQ(d.itemText(8, 4), "Zo");         // the ë would be split: left out

    // Windows-1252 bytes: shown as such, read back unchanged (3 bytes stay 3) until the user edits them.
    d.setItemText(10, "caf\xE9");
    auto* edit = qobject_cast<QLineEdit*>(d.item(10));
    EXPECT_EQ(edit->text(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(d.itemText(10), "caf\xE9");
    edit->setFocus();
    // end(false) moves the cursor to the end without selecting, so the typed "s" is appended
    // rather than replacing the text.
    edit->end(false);
    QTest::keyClicks(edit, "s");
    // After a user edit the text comes back as UTF-8: é becomes C3 A9 and the Windows-1252 byte is
    // gone.
    EXPECT_EQ(d.itemText(10), "caf\xC3\xA9s");

    auto* number = qobject_cast<QLineEdit*>(d.item(1));
    // Edit 1 has the "number" style, so the letter and the minus sign are refused and only the
    // digits stay.
    QTest::keyClicks(number, "4a2-");
    EXPECT_EQ(d.itemText(1), "42"); // digits only
    d.setChecked(6, true);
    EXPECT_TRUE(d.isChecked(6));
    d.showItem(7, false);
    // isVisibleTo asks about the dialog itself, so the check works while the dialog is not shown.
    EXPECT_FALSE(d.item(7)->isVisibleTo(&d));
}

TEST(DialogLayer, ProgrammingErrorsAreLoud) {
    Recorder d;
    std::vector<std::string> errors = test::captureProgrammingErrors([&] {
        d.setItemText(99, "x");  // no such control
        d.isChecked(1);          // an edit is no check box
        d.listAdd(7, "entry");   // a button is no list
        d.setItemPicture(2, {}); // an edit shows no picture
        // Building dialog 901 reports its unknown dialog style, its unknown edit style and the
        // "sort" on its list, in that order.
        Recorder bad(2);         // unknown dialog and control styles; a list never sorts itself
    });
    // The four calls give one error each (indexes 0 to 3), and dialog 901 gives three more
    // (indexes 4 to 6). All seven are collected from one lambda, so each call returned instead of
    // stopping it. errors[3], from setItemPicture, is only counted.
    ASSERT_EQ(errors.size(), 7u);
    EXPECT_NE(errors[0].find("no control 99"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("isChecked on control 1, a edit"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("button"), std::string::npos) << errors[2];
    EXPECT_NE(errors[4].find("\"centred\""), std::string::npos) << errors[4];
    EXPECT_NE(errors[5].find("\"nubmer\""), std::string::npos) << errors[5];
    EXPECT_NE(errors[6].find("\"sort\""), std::string::npos) << errors[6];
}

TEST(DialogLayer, ResultsMessageBoxesAndNestedModalRunsAreScriptable) {
    std::vector<std::pair<std::string, std::string>> shown;
    // Records the title and text of each messageBox call, so the test can check what would have
    // been shown.
    setMessageHook([&](const std::string& t, const std::string& c) { shown.emplace_back(t, c); });
    std::vector<int> opened;
    // The hook receives every dialog run modally, and the endDialog it calls decides what runModal
    // returns. The first call, for the outer dialog, starts the inner dialog's runModal, which
    // re-enters the hook as the second call and ends with 2.
    setModalHook([&](Dialog& d) {
        // The size of `opened` tells the outer call (size 1) from the nested one.
        opened.push_back(static_cast<int>(opened.size()));
        if (opened.size() == 1) {
            // The outer dialog opens a nested one, which the hook also runs and ends.
            Recorder inner;
            EXPECT_EQ(inner.runModal(), 2);
            messageBox(&d, "Done inside", "Halt");
            d.endDialog(5);
            return;
        }
        d.endDialog(2);
    });
    Recorder outer;
    EXPECT_EQ(outer.runModal(), 5);
    // Both hooks are cleared here, so the `closing` dialog below runs its modal loop without them.
    setModalHook({});
    setMessageHook({});
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{"Done inside", "Halt"}));

    Recorder closing; // the close box ends it with the result the dialog gives
    // The zero-delay timer fires once runModal is processing events and presses the close box.
    // onClose then ends the run with 7.
    QTimer::singleShot(0, &closing, [&] { closing.close(); });
    EXPECT_EQ(closing.runModal(), 7);
}

// A template set that is not one is refused with the reason, never thrown, never half read.
TEST(DialogLayer, MalformedTemplatesAreRefused) {
    // Each case pairs a malformed set with a phrase its message must contain. Dialogs without a
    // usable id are named by their position counted from 1, as in "dialog 1"; dialogs with an id
    // are named by it, as in "dialog 4".
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {"{\"dialogs\": [", "at offset"},
        {R"({"dialogs": [{"id": 1, "controls": [{"kind": "slider"}]}]})", "unknown control kind slider"},
        {R"([{"id": 1}])", "not a JSON object"},
        {R"({"menus": []})", "no \"dialogs\" array"},
        {R"({"dialogs": {}})", "no \"dialogs\" array"},
        {R"({"dialogs": [], "menus": 3})", "\"menus\" is not an array"},
        {R"({"dialogs": [7]})", "dialog 1 is not an object"},
        {R"({"dialogs": [{"caption": "x"}]})", "dialog 1 has no whole-number \"id\""},
        {R"({"dialogs": [{"id": 1.5}]})", "dialog 1 has no whole-number \"id\""},
        {R"({"dialogs": [{"id": 4}, {"id": 4}]})", "two dialogs have the id 4"},
        {R"({"dialogs": [{"id": 4, "controls": [3]}]})", "dialog 4: a control is not an object"},
        {R"({"dialogs": [{"id": 4, "controls": [{"kind": "edit", "rect": [1, 2, 3]}]}]})",
         "dialog 4: a edit control has no \"rect\" of four whole numbers"},
        {R"({"dialogs": [], "menus": [{"popups": []}]})", "menu 1 has no whole-number \"id\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Expected<TemplateSet> parsed = parseTemplates(c.json);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.kind(), Fault::Invalid);
        EXPECT_NE(parsed.message().find(c.reason), std::string::npos) << parsed.message();
    }
    // An empty "dialogs" array is accepted, so the refusals above come from the content and not
    // from the shape alone.
    EXPECT_TRUE(parseTemplates(R"({"dialogs": []})").ok());
}

// The program's own templates load, and an id they do not have is told by its number, not thrown.
TEST(DialogLayer, BuiltInTemplatesAreFoundOrToldMissing) {
    Expected<const TemplateSet*> set = builtInTemplates();
    ASSERT_TRUE(set.ok()) << set.message();
    EXPECT_FALSE((*set)->dialogs.empty());
    // Looking up an id the built-in set has returns the template carrying that same id.
    Expected<const DialogTemplate*> main = findDialogTemplate(ids::MainWindow::kTemplate);
    ASSERT_TRUE(main.ok()) << main.message();
    EXPECT_EQ((*main)->id, ids::MainWindow::kTemplate);
    // An unknown id gives Fault::NotFound and a message that names the number.
    Expected<const DialogTemplate*> none = findDialogTemplate(-5);
    EXPECT_EQ(none.kind(), Fault::NotFound);
    EXPECT_EQ(none.message(), "no dialog template -5");
    EXPECT_EQ(findMenuTemplate(-5).message(), "no menu template -5");
    const std::vector<std::string> errors = test::captureProgrammingErrors([] {
        // The unchecked accessors return an empty template and report a programming error, one per
        // call and in call order.
        EXPECT_TRUE(dialogTemplate(-5).controls.empty());
        EXPECT_TRUE(menuTemplate(-5).popups.empty());
    });
    EXPECT_EQ(errors, (std::vector<std::string>{"no dialog template -5", "no menu template -5"}));
}

TEST(DialogLayer, AScreenReaderHearsEveryControlByItsName) {
    // What assistive technology reads, through Qt's accessibility interfaces, for every dialog of the program.
    auto heard = [](QWidget* w) {
        // There may be no accessible interface for a widget; an empty name then counts as missing.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name) : QString();
    };
    for (int templateId :
         {ids::MainWindow::kTemplate, ids::ManageProfiles::kTemplate, ids::SelectProfile::kTemplate,
          ids::AddProfile::kTemplate, ids::Psychology::kTemplate, ids::EditProfile::kTemplate, ids::Settings::kTemplate,
          ids::Instructions::kTemplate, ids::About::kTemplate, ids::Passphrase::kTemplate}) {
        SCOPED_TRACE(templateId);
        Dialog d(templateId);
        std::map<QString, int> buttonNames;
        // Every edit, list and combo box in every listed dialog must have a non-empty accessible
        // name.
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QListWidget*>(w) ||
                qobject_cast<QComboBox*>(w)) {
                EXPECT_FALSE(heard(w).isEmpty())
                    << w->objectName().toStdString() << " (" << w->metaObject()->className() << ", in "
                    << (w->parentWidget() ? w->parentWidget()->metaObject()->className() : "") << ") has no name";
            }
            // Buttons are counted by accessible name, and each name must belong to exactly one
            // button. Two unnamed buttons would fail too, since both count under the empty name.
            if (auto* b = qobject_cast<QPushButton*>(w)) ++buttonNames[heard(b)];
        }
        for (const auto& [name, count] : buttonNames)
            EXPECT_EQ(count, 1) << name.toStdString() << " names " << count << " buttons";
    }
    Dialog psychology(ids::Psychology::kTemplate);
    EXPECT_EQ(heard(psychology.item(ids::Psychology::kGoalPatternScore)), "Score (+) Goal Pattern");
    EXPECT_EQ(heard(psychology.item(ids::Psychology::kGoalPatternList)), "Goal Pattern");
    EXPECT_EQ(heard(psychology.item(ids::Psychology::kVisualScore)), "Score (+) Visual");
    // After the count is set to 3, the accessible name joins the label and the value as "Visual:
    // 3", while the displayed text stays "3".
    psychology.setItemText(ids::Psychology::kVisualCount, "3");
    EXPECT_EQ(heard(psychology.item(ids::Psychology::kVisualCount)), "Visual: 3");
    EXPECT_EQ(psychology.itemText(ids::Psychology::kVisualCount), "3"); // what is shown stays the same
    EXPECT_EQ(heard(psychology.item(ids::Psychology::kResetList)), "Reset Field");
    Dialog edit(ids::EditProfile::kTemplate);
    EXPECT_EQ(heard(edit.item(ids::EditProfile::kWork)), "Work");
    EXPECT_EQ(heard(edit.item(ids::EditProfile::kFirstNames)), "First Name(s)");
    EXPECT_EQ(heard(edit.item(ids::EditProfile::kBirthMonth)), "Month of birth");
    Dialog select(ids::SelectProfile::kTemplate);
    EXPECT_EQ(heard(select.item(ids::SelectProfile::kProfileList)), "Select Profile");
}

TEST(DialogLayer, TheWindowIconComesFromTheInstalledThemeAtEverySize) {
    // The embedded icon holds exactly the 16 and 32 pixel sizes, in that order.
    EXPECT_EQ(embeddedIcon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    test::TempDir dir;
    // The theme search paths and name are process-wide, so they are saved here and restored at the
    // end for the other tests.
    const QStringList previous = QIcon::themeSearchPaths();
    const QString previousTheme = QIcon::themeName();
    // A hicolor theme as the package installs it.
    const QString icons = QString::fromStdString((dir.path() / "icons").string());
    QDir().mkpath(icons + "/hicolor");
    // The index.theme declares two fixed-size directories, 48 and 256, and the loop then fills
    // each of them.
    test::writeFile((dir.path() / "icons/hicolor/index.theme").string(),
                    "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,256x256/apps\n\n"
                    "[48x48/apps]\nSize=48\nType=Fixed\n\n[256x256/apps]\nSize=256\nType=Fixed\n");
    for (int size : {48, 256}) {
        const QString folder = icons + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
        QDir().mkpath(folder);
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        image.save(folder + "/org.corvane.Quillmark.png");
    }
    QIcon::setThemeSearchPaths({icons});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    // Only containment is checked, so other sizes in the icon do not fail the test.
    const QList<QSize> sizes = applicationIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(48, 48)) && sizes.contains(QSize(256, 256))) << sizes.size();
    QIcon::setThemeSearchPaths(previous);
    QIcon::setThemeName(previousTheme);
}

TEST(DialogLayer, GroupBoxesAreEtchedFramesWithTheirTitleInTheTopLine) {
    // dialogs[1] is template 902, whose only control is one group box.
    Dialog dialog(testTemplates().dialogs[1]);
    auto* box = dialog.findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    const QImage shot = dialog.grab().toImage();
    const QRect r(box->mapTo(&dialog, QPoint(0, 0)), box->size());
    // The pixel near the dialog's bottom-left corner lies outside the box, whose rect [5, 5, 90,
    // 50] ends inside the dialog's 60 units of height, so it serves as the background colour.
    const QRgb background = shot.pixel(1, shot.height() - 2);
    const int middle = r.center().y();
    // Two lines of different shades on the edge, and nothing painted inside: a picture beneath stays as it is.
    const QRgb outer = shot.pixel(r.left(), middle), inner = shot.pixel(r.left() + 1, middle);
    EXPECT_NE(outer, background);
    EXPECT_NE(inner, background);
    EXPECT_NE(outer, inner);
    // Points 10 pixels inside the edge and 5 above the bottom must be untouched, which shows the
    // box paints no fill.
    EXPECT_EQ(shot.pixel(r.left() + 10, middle), background);
    EXPECT_EQ(shot.pixel(r.center().x(), r.bottom() - 5), background);
    // The top line runs through the middle of the title's height, right of the title.
    int top = r.top();
    // Scans down from the box's top at a column near its right edge, which is clear of the title,
    // until it meets the first painted row; that row is the top line.
    while (top < r.bottom() && shot.pixel(r.right() - 5, top) == background)
        ++top;
    // The line sits at half the font's height below the box top, within one pixel.
    EXPECT_NEAR(top - r.top(), box->fontMetrics().height() / 2, 1);
}

TEST(DialogLayer, TheMenuOverflowButtonKeepsItsIcon) {
    // Made only when drawn, but still there when it is.
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_FALSE(icon.isNull());
    // A non-null icon could still give an empty pixmap, so one is drawn at 16 pixels.
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
}
