// SPDX-License-Identifier: GPL-3.0-or-later
// What Windows reads from the two programs' files before either runs: the version information Explorer
// shows, and the manifest that makes them sharp at any scaling and gives their controls the system's look.
// Run as test_program_files quillmark.exe quillmark-cli.exe (paths Windows can open).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> programs;

std::wstring versionValue(const std::vector<char>& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return {};
    return std::wstring(value, wcsnlen(value, length));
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

std::wstring wide(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

} // namespace

TEST(ProgramFiles, EachCarriesTheProductsVersionInformation) {
    ASSERT_EQ(programs.size(), 2u) << "run with quillmark.exe and quillmark-cli.exe";
    for (const std::wstring& program : programs) {
        SCOPED_TRACE(std::string(program.begin(), program.end()));
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version information, error " << GetLastError();
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
        EXPECT_EQ(versionValue(info, L"CompanyName"), L"Corvane");
        EXPECT_EQ(versionValue(info, L"ProductName"), L"Quillmark");
        EXPECT_EQ(versionValue(info, L"FileVersion"), wide(QM_VERSION));
        EXPECT_EQ(versionValue(info, L"ProductVersion"), wide(QM_VERSION));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        const std::wstring numeric =
            std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionMS));
        EXPECT_EQ(wide(QM_VERSION).rfind(numeric, 0), 0u) << "the numeric version starts " << numeric.c_str();
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    }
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

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        programs.emplace_back(path.begin(), path.end());
    }
    return RUN_ALL_TESTS();
}
