// SPDX-License-Identifier: GPL-3.0-or-later
// The templates as Windows resources: every dialog is made by the dialog manager from the resource script,
// its controls found by id with their texts, the main window with its menu and the placeholder bitmap.
#include "ui/TemplateIds.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

using namespace qm;

namespace {

INT_PTR CALLBACK quietDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

std::wstring textOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

HWND dialogOf(int templateId) {
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), nullptr, quietDialog, 0);
}

} // namespace

TEST(WindowsResources, EveryDialogIsMadeByTheDialogManager) {
    for (int id : {ids::MainWindow::kTemplate, ids::ManageProfiles::kTemplate, ids::SelectProfile::kTemplate,
                   ids::AddProfile::kTemplate, ids::Psychology::kTemplate, ids::EditProfile::kTemplate,
                   ids::Settings::kTemplate, ids::Instructions::kTemplate, ids::About::kTemplate,
                   ids::Passphrase::kTemplate, ids::ProfileJournal::kTemplate}) {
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
    EXPECT_EQ(textOf(GetDlgItem(main, ids::MainWindow::kGeneralText)).rfind(L"First Name(s):\nLast Name:", 0), 0u);
    EXPECT_NE(SendDlgItemMessageW(main, ids::MainWindow::kPhotoPlaceholder, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    HMENU menu = GetMenu(main);
    ASSERT_NE(menu, nullptr);
    wchar_t item[64] = {};
    GetMenuStringW(menu, ids::MainMenu::kManageProfiles, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(item, L"Manage Profiles");
    GetMenuStringW(menu, ids::MainMenu::kProfileJournal, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(item, L"Profile Journal");
    DestroyWindow(main);

    HWND manage = dialogOf(ids::ManageProfiles::kTemplate);
    ASSERT_NE(manage, nullptr);
    wchar_t className[32] = {};
    GetClassNameW(GetDlgItem(manage, ids::ManageProfiles::kProfileList), className, 32);
    EXPECT_EQ(_wcsicmp(className, L"ListBox"), 0);
    EXPECT_NE(GetDlgItem(manage, ids::ManageProfiles::kAdd), nullptr);
    DestroyWindow(manage);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
