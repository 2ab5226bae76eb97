#include "MainWindow.h"
#include "SheetText.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// The template's texts, shown before any profile is.
inline constexpr const char* kGeneralLabels = "First Name(s):\nLast Name:\nGender:\nDate of Birth:\nCurrent "
                                              "Age:\nCurrent Location:\nBirth Origin:\nNationality:\n";
inline constexpr const char* kPsychologyLabels =
    "Goal Pattern:\nType:\nDecision Making:\nSocial:\nOutlook:\nAdaption:\nSensory Management:\nEnergy:\n"
    "Information Approach:\nPraise:\n\nSensory Statistics:\nVisual:\nAuditory:\nKinesthetic:\n";
inline constexpr const char* kAcademicLabels = "Work:\nEducation:\n\nPrimary Goals:\n...\n\nSecondary Goals:\n...\n";
inline constexpr const char* kMaintainedLabel = "Last Maintained:";

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        std::filesystem::create_directory("images");
        state = std::make_unique<AppState>();
    }
    std::string text(MainWindow& w, int id) { return w.itemText(id, 4096); }
    void addWithPhoto(const std::string& first, const std::string& photo) {
        ProfileRecord r = test::named(first, "Lee");
        copyText(r.photoPath, photo);
        state->table.addProfile(r);
    }
    static void writeBmp(const std::string& path, QColor colour, QSize size = QSize(40, 30)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path), "BMP");
    }

    test::TempDir dir;
    std::unique_ptr<AppState> state;
};

} // namespace

TEST_F(MainWindowTest, TemplateMenuAndInitialSheet) {
    MainWindow w(*state);
    EXPECT_EQ(w.windowTitle(), "Quillmark");
    std::vector<std::pair<QString, int>> entries;
    QStringList menus;
    for (QAction* menu : w.menuBar()->actions()) {
        menus << menu->text();
        for (QAction* a : menu->menu()->actions())
            entries.emplace_back(a->text(), a->data().toInt());
    }
    EXPECT_EQ(menus, (QStringList{"File", "Options", "Help"}));
    std::vector<std::pair<QString, int>> expected = {{"Select Profile", 32773},
                                                     {"Manage Profiles", 32774},
                                                     {"Print", 32772},
                                                     {"Exit", 32771},
                                                     {"Update Profile Psychology", 32778},
                                                     {"Edit Profile", 32779},
                                                     {"Application Settings", 32780},
                                                     {"Instructions", 32777},
                                                     {"About", 32775}};
    EXPECT_EQ(entries, expected);

    EXPECT_EQ(text(w, 1002), kGeneralLabels);
    EXPECT_EQ(text(w, 1003), kPsychologyLabels);
    EXPECT_EQ(text(w, 1005), kAcademicLabels);
    EXPECT_EQ(text(w, 1004), kMaintainedLabel);
    auto* placeholder = qobject_cast<QLabel*>(w.item(1006));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->pixmap().size(), QSize(201, 176));
    EXPECT_EQ(ProfileSheet::placeholder().depth(), 32); // loaded from a 24-bit picture
    EXPECT_FALSE(placeholder->isHidden());
    EXPECT_FALSE(w.sheet().photoImage());
    EXPECT_EQ(state->currentIndex, 0);
    // The photograph panel fits inside its group box.
    EXPECT_TRUE(w.client()->childrenRect().contains(w.sheet().photoFrame()));
}

TEST_F(MainWindowTest, ShowProfileTextsAndPhotographStates) {
    writeBmp("images/red.bmp", Qt::red);
    test::writeFile("images/broken.bmp", "not a picture");
    addWithPhoto("Red", "images/red.bmp");
    addWithPhoto("None", "N/A");
    addWithPhoto("Missing", "images/missing.bmp");
    addWithPhoto("Broken", "images/broken.bmp");
    addWithPhoto("Empty", "");
    MainWindow w(*state);
    w.show();

    w.sheet().showProfile(0);
    ProfileRecord red = state->table.getProfile(0);
    EXPECT_EQ(text(w, 1002), generalText(red, today()));
    EXPECT_EQ(text(w, 1003), psychologyText(red));
    EXPECT_EQ(text(w, 1004), "Last Maintained: 0/0/0");
    EXPECT_EQ(text(w, 1005), academicText(red));
    ASSERT_TRUE(w.sheet().photoImage());
    const QImage& canvas = *w.sheet().photoImage();
    EXPECT_EQ(canvas.size(), QSize(201, 176));
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(198, 173), QColor(Qt::red)); // stretched to 199 x 174
    EXPECT_EQ(canvas.pixel(200, 175), ProfileSheet::placeholder().pixel(200, 175));
    EXPECT_TRUE(w.item(1006)->isHidden());

    // Painted on the window inside the frame.
    QImage shot = w.client()->grab().toImage();
    QPoint inside = w.sheet().photoFrame().topLeft() + QPoint(1, 1);
    QColor painted = shot.pixelColor(inside);
    EXPECT_TRUE(painted.red() > 240 && painted.green() < 16 && painted.blue() < 16) << painted.name().toStdString();
    QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
    shot.save(QStringLiteral(QM_SCREENSHOTS "/sheet-with-photograph.png"));

    // "N/A", a missing file, a file that is no picture, an empty path: the placeholder.
    for (std::int32_t slot : {1, 2, 3, 4}) {
        w.sheet().showProfile(slot);
        EXPECT_FALSE(w.sheet().photoImage()) << slot;
        EXPECT_FALSE(w.item(1006)->isHidden()) << slot;
        EXPECT_TRUE(text(w, 1002).starts_with(generalText(state->table.getProfile(slot), today()))) << slot;
    }
    w.sheet().showProfile(0); // and back again
    EXPECT_TRUE(w.sheet().photoImage());
    EXPECT_TRUE(w.item(1006)->isHidden());
}

TEST_F(MainWindowTest, ShowByDisplayNameFallsBackToSlotZero) {
    state->table.addProfile(test::named("Ann", "Lee"));
    state->table.addProfile(test::named("John", "van Dyke"));
    MainWindow w(*state);
    EXPECT_EQ(w.sheet().showByDisplayName("John van Dyke"), 0); // split at the last blank: no match
    EXPECT_NE(text(w, 1002).find("First Name(s): Ann\n"), std::string::npos);
}

TEST_F(MainWindowTest, KeysDoNothingAndExitEndsTheWindow) {
    MainWindow w(*state);
    bool ran = false;
    QTimer::singleShot(0, &w, [&] {
        for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&w, &down);
        }
        ran = w.isVisible();
        for (int id : {32772, 32773, 32774, 32775, 32777, 32778, 32779, 32780, 2, 1})
            w.sendCommand(id);
        w.sendCommand(0x10000 | 32771); // only the low 16 bits count: Exit
    });
    EXPECT_EQ(w.runModal(), 0);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(w.isVisible());

    MainWindow again(*state);
    QTimer::singleShot(0, &again, [&] { again.close(); }); // the close box
    EXPECT_EQ(again.runModal(), 0);
}

TEST_F(MainWindowTest, LoadProblemsAreToldOnceWithTheBackupName) {
    std::string line = "0 0 0 N/A Ann Lee 0 0 0 0 N/A N/A N/A N/A N/A N/A N/A";
    for (int i = 0; i < 23; ++i)
        line += " 0";
    line += " \r\n";
    test::writeFile("profiles-db.psf", line + line + line + "1 2 3");
    SettingsStore().writeInt(kMaxProfiles, 2);
    AppState fresh;
    std::string message = fresh.loadDatabase();
    EXPECT_TRUE(message.starts_with("You have exceeded the maximum number of profiles.")) << message;
    EXPECT_NE(message.find("cut short"), std::string::npos);
    EXPECT_NE(message.find("\"profiles-db.psf.backup\""), std::string::npos);
    EXPECT_EQ(fresh.table.usedCount(), 2);
    EXPECT_EQ(AppState().loadDatabase(), message); // the load wrote nothing, not even a backup
}
