// SPDX-License-Identifier: GPL-3.0-or-later
// The templates as Windows resources: every dialog is made by the dialog manager from the resource script,
// its controls found by id with their texts, the main window with its menu and the placeholder bitmap.
#include "ui/TemplateIds.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

using namespace qm;

namespace {

// Handles no message itself. Returning TRUE for WM_INITDIALOG lets the dialog manager give the
// focus to the first control that takes it, and FALSE for everything else leaves each message to
// the default handling.
INT_PTR CALLBACK quietDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Reads at most 1023 characters into a zeroed buffer. A longer text is cut short, and a failed
// read gives an empty string.
std::wstring textOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

// Builds a modeless dialog from the test program's own resources, so the resource script must be
// linked into this executable. The dialog has no owner and returns null when the template is
// missing. The caller must destroy it.
HWND dialogOf(int templateId) {
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), nullptr, quietDialog, 0);
}

} // namespace

// Each template in this list must build, and must have at least one child control, or the template
// would be an empty shell.
TEST(WindowsResources, EveryDialogIsMadeByTheDialogManager) {
    for (int id :
         {ids::MainWindow::kTemplate, ids::ManageProfiles::kTemplate, ids::SelectProfile::kTemplate,
          ids::AddProfile::kTemplate, ids::Psychology::kTemplate, ids::EditProfile::kTemplate, ids::Settings::kTemplate,
          ids::Instructions::kTemplate, ids::About::kTemplate, ids::Passphrase::kTemplate,
          ids::ProfileJournal::kTemplate, ids::DeletedProfiles::kTemplate, ids::SyncFolder::kTemplate}) {
        SCOPED_TRACE(id);
        HWND dialog = dialogOf(id);
        ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
        EXPECT_NE(GetWindow(dialog, GW_CHILD), nullptr) << "it has controls";
        DestroyWindow(dialog);
    }
}

TEST(WindowsResources, TheMainWindowHasItsTextsMenuAndPicture) {
    HWND main = dialogOf(ids::MainWindow::kTemplate);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(textOf(main), L"Quillmark");
    // rfind at position 0 is a prefix test: the general text only has to begin with these two
    // labels.
    EXPECT_EQ(textOf(GetDlgItem(main, ids::MainWindow::kGeneralText)).rfind(L"First Name(s):\nLast Name:", 0), 0u);
    // A non-zero handle means the static control received its bitmap from the template as the
    // dialog was made.
    EXPECT_NE(SendDlgItemMessageW(main, ids::MainWindow::kPhotoPlaceholder, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    HMENU menu = GetMenu(main);
    ASSERT_NE(menu, nullptr);
    wchar_t item[64] = {};
    GetMenuStringW(menu, ids::MainMenu::kManageProfiles, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(item, L"Manage Profiles");
    GetMenuStringW(menu, ids::MainMenu::kProfileJournal, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(item, L"Profile Journal");
    GetMenuStringW(menu, ids::MainMenu::kSyncFolder, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(item, L"Sync Folder...");
    // A shortcut is shown after a tab, and the accelerator table under the window's id sends the entry's command.
    GetMenuStringW(menu, ids::MainMenu::kFind, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(item, L"Find...\tCtrl+F");
    // The accelerator table lives under the same id as the main window's template.
    HACCEL shortcuts = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ids::MainWindow::kTemplate));
    ASSERT_NE(shortcuts, nullptr);
    ACCEL entries[4] = {};
    // Given a buffer of 4, the call returns how many entries it copied, so exactly 1 means the
    // table holds a single entry.
    ASSERT_EQ(CopyAcceleratorTableW(shortcuts, entries, 4), 1);
    EXPECT_EQ(entries[0].key, 'F');
    EXPECT_EQ(entries[0].cmd, ids::MainMenu::kFind);
    // Only the modifier and virtual-key bits are compared, so a flag such as FNOINVERT does not
    // matter: Ctrl+F as a virtual key, without Shift or Alt.
    EXPECT_EQ(entries[0].fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT), FVIRTKEY | FCONTROL);
    DestroyWindow(main);

    HWND manage = dialogOf(ids::ManageProfiles::kTemplate);
    ASSERT_NE(manage, nullptr);
    wchar_t className[32] = {};
    GetClassNameW(GetDlgItem(manage, ids::ManageProfiles::kProfileList), className, 32);
    // Window class names are case-insensitive, so the comparison is too.
    EXPECT_EQ(_wcsicmp(className, L"ListBox"), 0);
    EXPECT_NE(GetDlgItem(manage, ids::ManageProfiles::kAdd), nullptr);
    DestroyWindow(manage);
}

namespace {

LONG styleOf(HWND control) {
    return GetWindowLongW(control, GWL_STYLE);
}

// Collects every name, integer ids written as "#n" like the resource script's numbers. Each name
// is copied into a wstring at once, and returning TRUE keeps the enumeration going.
BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR into) {
    auto& names = *reinterpret_cast<std::vector<std::wstring>*>(into);
    names.push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
    return TRUE;
}

constexpr WORD kBitmaps = 2, kIconGroups = 14; // RT_BITMAP, RT_GROUP_ICON

// Lists the names of one resource type in the test module, in the order the enumeration gives
// them; the list is empty when the type has none.
std::vector<std::wstring> resourcesOf(WORD type) {
    std::vector<std::wstring> names;
    EnumResourceNamesW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(type), collectName,
                       reinterpret_cast<LONG_PTR>(&names));
    return names;
}

} // namespace

TEST(WindowsResources, PicturesAreNumberedAsTheTemplatesNumberThem) {
    EXPECT_EQ(resourcesOf(kBitmaps), std::vector<std::wstring>{L"#1"});
    EXPECT_EQ(resourcesOf(kIconGroups), (std::vector<std::wstring>{L"#107", L"#108"}));
    HINSTANCE self = GetModuleHandleW(nullptr);
    // Asking for 16 x 16 loads the small size from the group; the handle is null if the group or
    // that image is missing.
    const auto small = static_cast<HICON>(
        LoadImageW(self, MAKEINTRESOURCEW(ids::Resources::kSmallIcon), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    EXPECT_NE(small, nullptr);
    if (small) DestroyIcon(small);

    // The About box's icon: 21 x 20 dialog units, sunken, the icon centred in it rather than the control
    // shrunk to the icon.
    HWND about = dialogOf(ids::About::kTemplate);
    ASSERT_NE(about, nullptr);
    HWND icon = nullptr;
    // SS_ICON is a value inside SS_TYPEMASK, not a flag, so the type is masked out before it is
    // compared. SS_SUNKEN lies outside the mask and does not disturb it. The last icon control
    // found is kept.
    for (HWND c = GetWindow(about, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if ((styleOf(c) & SS_TYPEMASK) == SS_ICON) icon = c;
    ASSERT_NE(icon, nullptr) << "no icon control";
    // The size is asked in dialog units, and MapDialogRect turns it into pixels with the About
    // box's own font, so the test holds at any font or scaling.
    RECT shown, asked{0, 0, 21, 20};
    GetWindowRect(icon, &shown);
    MapDialogRect(about, &asked);
    EXPECT_EQ(shown.right - shown.left, asked.right);
    EXPECT_EQ(shown.bottom - shown.top, asked.bottom);
    EXPECT_TRUE(styleOf(icon) & SS_SUNKEN);
    EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0) << "it shows no icon";
    DestroyWindow(about);
}

TEST(WindowsResources, ControlsTakeTheTemplatesStyles) {
    // style is a mask. With set true, every bit in it must be present; with set false, at least
    // one bit must be missing.
    struct Case {
        int dialog, control;
        LONG style;
        bool set;
    };
    const Case cases[] = {
        // Texts set from code show an ampersand as typed; a label keeps the dialog manager's way.
        {ids::MainWindow::kTemplate, ids::MainWindow::kGeneralText, SS_NOPREFIX, true},
        {ids::MainWindow::kTemplate, ids::MainWindow::kPsychologyText, SS_NOPREFIX, true},
        {ids::MainWindow::kTemplate, ids::MainWindow::kAcademicText, SS_NOPREFIX, true},
        {ids::MainWindow::kTemplate, ids::MainWindow::kMaintainedText, SS_NOPREFIX, true},
        {ids::About::kTemplate, ids::About::kCredits, SS_NOPREFIX, true},
        {ids::Psychology::kTemplate, ids::Psychology::kVisualCount, SS_NOPREFIX, true},
        // Edits that scroll sideways as they are typed into; the goals never wrap.
        {ids::EditProfile::kTemplate, ids::EditProfile::kPrimaryGoals, ES_AUTOHSCROLL | ES_MULTILINE, true},
        {ids::EditProfile::kTemplate, ids::EditProfile::kSecondaryGoals, ES_AUTOHSCROLL | ES_MULTILINE, true},
        {ids::EditProfile::kTemplate, ids::EditProfile::kFirstNames, ES_AUTOHSCROLL, true},
        {ids::AddProfile::kTemplate, ids::AddProfile::kLastName, ES_AUTOHSCROLL, true},
        {ids::Settings::kTemplate, ids::Settings::kMaxProfiles, ES_AUTOHSCROLL | ES_NUMBER, true},
        {ids::EditProfile::kTemplate, ids::EditProfile::kBirthDay, ES_AUTOHSCROLL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dialog) + "/" + std::to_string(c.control));
        HWND dialog = dialogOf(c.dialog);
        ASSERT_NE(dialog, nullptr);
        HWND control = GetDlgItem(dialog, c.control);
        ASSERT_NE(control, nullptr);
        // Masking and then comparing with the mask tests all of its bits together. For the
        // birthday field, a missing ES_AUTOHSCROLL gives false, which is what that case expects.
        // The style is printed in hex on failure.
        EXPECT_EQ((styleOf(control) & c.style) == c.style, c.set) << std::hex << styleOf(control);
        DestroyWindow(dialog);
    }
}

// InitGoogleTest removes the gtest flags; this program takes no other arguments.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
