// SPDX-License-Identifier: GPL-3.0-or-later
// What Windows reads from the two programs' files before either runs: the version information Explorer
// shows, and the manifest that makes them sharp at any scaling and gives their controls the system's look.
// Run as test_program_files quillmark.exe quillmark-cli.exe (paths Windows can open). Run as
// test_program_files --setup=SETUP.exe quillmark.exe --gtest_filter='Setup.*' (tests/windows/installer.sh), the
// same of the setup program: the product's version information and the program's icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> programs;
std::wstring setup;

// A value of the file's version information, in its first language and code page, where Explorer looks.
std::wstring versionValue(const std::vector<char>& info, const wchar_t* name) {
    const WORD* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", (void**)&translation, &length) || length < 4)
        return {};
    wchar_t block[32];
    swprintf(block, 32, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), (block + std::wstring(name)).c_str(), reinterpret_cast<void**>(&value), &length) ||
        !value)
        return {};
    return std::wstring(value, wcsnlen(value, length));
}

std::wstring wide(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// The product's version information, as Explorer shows it in the file's properties.
void expectProductsVersionInformation(const std::wstring& file) {
    SCOPED_TRACE(std::string(file.begin(), file.end()));
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information, error " << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));
    EXPECT_EQ(versionValue(info, L"CompanyName"), L"Corvane");
    EXPECT_EQ(versionValue(info, L"ProductName"), L"Quillmark");
    EXPECT_EQ(versionValue(info, L"FileVersion"), wide(QM_VERSION));
    EXPECT_EQ(versionValue(info, L"ProductVersion"), wide(QM_VERSION));
    EXPECT_EQ(versionValue(info, L"LegalCopyright"), L"GPL-3.0-or-later");
    EXPECT_FALSE(versionValue(info, L"FileDescription").empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::wstring numeric =
        std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionMS));
    EXPECT_EQ(wide(QM_VERSION).rfind(numeric, 0), 0u) << "the numeric version starts " << numeric.c_str();
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
}

std::string manifestOf(const std::wstring& program) {
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return {};
    std::string text;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
        if (HGLOBAL loaded = LoadResource(module, found))
            text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    FreeLibrary(module);
    return text;
}

} // namespace

TEST(ProgramFiles, EachCarriesTheProductsVersionInformation) {
    ASSERT_EQ(programs.size(), 2u) << "run with quillmark.exe and quillmark-cli.exe";
    for (const std::wstring& program : programs)
        expectProductsVersionInformation(program);
}

TEST(ProgramFiles, EachCarriesItsManifest) {
    ASSERT_EQ(programs.size(), 2u) << "run with quillmark.exe and quillmark-cli.exe";
    for (const std::wstring& program : programs) {
        SCOPED_TRACE(std::string(program.begin(), program.end()));
        const std::string manifest = manifestOf(program);
        ASSERT_FALSE(manifest.empty()) << "no manifest (resource 1 of type 24)";
        for (const char* part : {
                 ">PerMonitorV2<",
                 ">true</dpiAware>", // sharp at 150 %, per monitor where Windows can
                 "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // Windows 10 and 11
                 "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // 8.1
                 "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // 8
                 "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // 7
                 "level=\"asInvoker\"",
             })
            EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

namespace {

// The images of an icon group (RT_GROUP_ICON) of a file, each as its bytes (RT_ICON).
using IconImages = std::vector<std::string>;

IconImages iconImagesOf(HMODULE module, LPCWSTR group) {
    IconImages images;
    HRSRC found = FindResourceW(module, group, MAKEINTRESOURCEW(14));
    const auto* directory = found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found))) : nullptr;
    if (!directory) return images;
    // A GRPICONDIR: three words, then 14-byte entries, each ending in its image's RT_ICON id.
    const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = directory + 6 + 14 * i;
        const WORD id = static_cast<WORD>(entry[12] | entry[13] << 8);
        if (HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)))
            images.emplace_back(static_cast<const char*>(LockResource(LoadResource(module, image))),
                                SizeofResource(module, image));
    }
    std::sort(images.begin(), images.end());
    return images;
}

BOOL CALLBACK firstGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR into) {
    *reinterpret_cast<LPCWSTR*>(into) = name; // kept only when an id: a name would not outlive the enumeration
    return FALSE;
}

HMODULE resourcesOf(const std::wstring& file) {
    return LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

} // namespace

TEST(Setup, CarriesTheProductsVersionInformation) {
    if (setup.empty()) GTEST_SKIP() << "run with --setup=SETUP.exe";
    expectProductsVersionInformation(setup);
}

TEST(Setup, ShowsTheProgramsIcon) {
    if (setup.empty()) GTEST_SKIP() << "run with --setup=SETUP.exe";
    ASSERT_EQ(programs.size(), 1u) << "run with the installed quillmark.exe";
    HMODULE program = resourcesOf(programs[0]);
    HMODULE installer = resourcesOf(setup);
    ASSERT_TRUE(program && installer);
    // The program's large icon (107); the setup program's own is its first icon group, the one Explorer shows.
    const IconImages expected = iconImagesOf(program, MAKEINTRESOURCEW(107));
    LPCWSTR group = nullptr;
    EnumResourceNamesW(installer, MAKEINTRESOURCEW(14), firstGroup, reinterpret_cast<LONG_PTR>(&group));
    ASSERT_TRUE(group && IS_INTRESOURCE(group)) << "the setup program has no icon group";
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(iconImagesOf(installer, group) == expected) << "the setup program's icon is not the program's";
    FreeLibrary(installer);
    FreeLibrary(program);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--setup=", 0) == 0)
            setup.assign(argument.begin() + 8, argument.end());
        else
            programs.emplace_back(argument.begin(), argument.end());
    }
    return RUN_ALL_TESTS();
}
