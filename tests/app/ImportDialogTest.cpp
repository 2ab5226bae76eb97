// SPDX-License-Identifier: GPL-3.0-or-later
// File > Import... on Qt: the chooser answered, the preview's lines, an import made and taken back with the
// keyboard alone, and the files the window refuses before anything changes.
#include "views/ImportDialog.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;
namespace im = ids::Import;
namespace fs = std::filesystem;

namespace {

// Ann Lee is here already; her card brings a work place she has not.
const char* const kThreeCards = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nORG:Acme\r\nEND:VCARD\r\n"
                                "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bob;;;\r\nFN:Bob Roe\r\n"
                                "TEL:+44 20 7946 0000\r\nEND:VCARD\r\n"
                                "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Cy;;;\r\nFN:Cy Doe\r\nEND:VCARD\r\n";

class ImportWindow : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        state->open();
        ASSERT_TRUE(state->addProfile("Ann", "Lee").ok());
        ASSERT_TRUE(state->save().ok());
        state->select(0);
    }
    void TearDown() override {
        ImportDialog::setFileHook({});
        WindowTest::TearDown();
    }
    // File > Import... with `file` chosen in the chooser; the preview, when it opens, goes to `script`.
    void importFrom(const fs::path& file, const std::function<void(ui::Dialog&)>& script) {
        ImportDialog::setFileHook([file] { return file.string(); });
        previewed = false;
        ui::setModalHook([&](ui::Dialog& d) {
            if (&d == window.get()) {
                window->sendCommand(ids::MainMenu::kImport);
                window->endDialog();
                return;
            }
            if (d.templateId() == im::kTemplate) {
                previewed = true;
                script(d);
            }
            if (d.isRunning()) d.endDialog(); // a fault ends the test, not hangs it
        });
        window->runModal();
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        test::writeFile(dir.path() / name, bytes);
        return dir.path() / name;
    }
    std::vector<std::string> lines(ui::Dialog& d) {
        std::vector<std::string> out;
        for (int i = 0; i < d.listCount(im::kCards); ++i)
            out.push_back(d.listText(im::kCards, i, 512));
        return out;
    }
    bool holds(const char* first, const char* last) const {
        return findByNames(state->table(), first, last).has_value();
    }
    static QWidget* focused(ui::Dialog& d) { return d.focusWidget(); }
    static void press(ui::Dialog& d, int key) { QTest::keyClick(focused(d), static_cast<Qt::Key>(key)); }
    static QString named(QWidget* w) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        return button ? button->text() : w->accessibleName();
    }

    bool previewed = false;
};

} // namespace

TEST_F(ImportWindow, TheKeyboardAlonePreviewsImportsAndTakesBackAVCardFile) {
    const fs::path file = write("contacts.vcf", kThreeCards);
    const std::string workBefore(textOf(state->table().getProfile(0).work));
    std::vector<QString> focusOrder;
    importFrom(file, [&](ui::Dialog& d) {
        EXPECT_EQ(d.itemText(im::kSource), "contacts.vcf");
        const std::vector<std::string> planned = lines(d);
        ASSERT_EQ(planned.size(), 3u);
        EXPECT_EQ(planned[0].rfind("Ann Lee\tskip\talready here", 0), 0u) << planned[0];
        EXPECT_EQ(planned[1], "Bob Roe\tadd\t");
        EXPECT_EQ(planned[2], "Cy Doe\tadd\t");
        EXPECT_EQ(d.itemText(im::kSummary), "3 cards: 2 to add, 0 to update, 1 to skip");
        EXPECT_FALSE(d.item(im::kTakeBack)->isEnabled()) << "nothing imported yet";
        // Every control by Tab, from the list the window opens on; Space on the check box plans with updates.
        focusOrder.push_back(named(focused(d)));
        for (int i = 0; i < 3; ++i) {
            press(d, Qt::Key_Tab);
            focusOrder.push_back(named(focused(d)));
            if (i == 0) press(d, Qt::Key_Space);
        }
        EXPECT_EQ(lines(d)[0], "Ann Lee\tupdate\tWork: " + workBefore + " \u2192 Acme") << lines(d)[0];
        EXPECT_EQ(d.itemText(im::kSummary), "3 cards: 2 to add, 1 to update, 0 to skip");
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
        QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
        d.grab().save(QStringLiteral(QM_SCREENSHOTS "/import") +
                      (scale.isEmpty() || scale == QStringLiteral("1") ? QString() : "-" + scale + "x") +
                      QStringLiteral(".png"));
        QTest::keyClick(focused(d), Qt::Key_Tab, Qt::ShiftModifier); // back to Import
        press(d, Qt::Key_Space);
        EXPECT_FALSE(d.isRunning());
    });
    ASSERT_TRUE(previewed);
    EXPECT_EQ(focusOrder, (std::vector<QString>{"Cards: name, action, why or what changes",
                                                "Update profiles already here", "Import", "Cancel"}));
    EXPECT_TRUE(holds("Bob", "Roe") && holds("Cy", "Doe"));
    EXPECT_EQ(textOf(state->table().getProfile(0).work), "Acme");
    EXPECT_EQ(state->currentIndex(), 0) << "the sheet shows the first profile brought in";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first.rfind("Imported from contacts.vcf: 2 added, 1 updated, 0 skipped.", 0), 0u)
        << messages[0].first;
    messages.clear();

    // The next preview offers to take it back, named by its time and counts; No leaves it, Yes takes it back.
    std::vector<std::string> asked;
    for (const bool yes : {false, true}) {
        ui::setQuestionHook([&](const std::string& text, const std::string&) {
            asked.push_back(text);
            return yes;
        });
        importFrom(file, [&](ui::Dialog& d) {
            EXPECT_TRUE(d.item(im::kTakeBack)->isEnabled());
            d.sendCommand(im::kTakeBack);
            EXPECT_EQ(d.item(im::kTakeBack)->isEnabled(), !yes);
            EXPECT_EQ(lines(d)[1].rfind(yes ? "Bob Roe\tadd" : "Bob Roe\tskip", 0), 0u) << lines(d)[1];
            d.sendCommand(im::kCancel);
            EXPECT_FALSE(d.isRunning());
        });
        EXPECT_EQ(holds("Bob", "Roe"), !yes);
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find(": 2 added, 1 updated?"), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].rfind("Take back the import of 20", 0), 0u) << asked[0];
    EXPECT_FALSE(holds("Cy", "Doe"));
    EXPECT_EQ(textOf(state->table().getProfile(0).work), workBefore);
    EXPECT_TRUE(messages.empty()) << messages.front().first;
}

TEST_F(ImportWindow, AFileIsToldBeforeAnythingChangesAndAJsonExportComesInWhole) {
    struct Case {
        const char* name;
        std::string bytes;
        bool previewed;
        const char* summary; // the preview's, or the start of the message told
        bool imports;
    };
    const std::vector<Case> cases = {
        {"notes.txt", "just some words\n", false, "notes.txt is none of the files Import reads", false},
        {"export.json", R"([{"firstNames": "Dee", "lastName": "Fox"}, {"firstNames": "Ann", "lastName": "Lee"}])", true,
         "Nothing can be imported: a JSON export comes in whole, and record 2 cannot be added", false},
        {"bad.json", "[{\"firstNames\": ", true, "Nothing can be imported: not a JSON array", false},
        {"backup.json", R"([{"firstNames": "Dee", "lastName": "Fox"}, {"firstNames": "Eve", "lastName": "Gray"}])",
         true, "2 cards: 2 to add, 0 to update, 0 to skip", true},
    };
    for (const Case& c : cases) {
        messages.clear();
        std::string summary;
        bool importable = false, updatable = true;
        importFrom(write(c.name, c.bytes), [&](ui::Dialog& d) {
            summary = d.itemText(im::kSummary);
            importable = d.item(im::kImport)->isEnabled();
            updatable = d.item(im::kUpdate)->isEnabled();
            d.sendCommand(im::kImport);
        });
        EXPECT_EQ(previewed, c.previewed) << c.name;
        const std::string told = c.previewed ? summary : (messages.empty() ? "" : messages[0].first);
        EXPECT_EQ(told.rfind(c.summary, 0), 0u) << c.name << ": " << told;
        EXPECT_EQ(importable, c.imports) << c.name;
        EXPECT_FALSE(c.previewed && updatable) << c.name << ": an export comes in whole, never as updates";
        EXPECT_EQ(holds("Dee", "Fox"), c.imports) << c.name;
    }
    // The export came in as one import: taken back whole.
    EXPECT_TRUE(holds("Eve", "Gray"));
    EXPECT_TRUE(state->undoImport().ok());
    EXPECT_FALSE(holds("Dee", "Fox") || holds("Eve", "Gray"));
}
