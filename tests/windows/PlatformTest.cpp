// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows side of the platform layer, run under Wine: the store reads and writes the file byte for byte,
// a save replaces the file in one step and never leaves a part, the database lock and the one-instance mutex
// keep another process out until it ends, and a sealed file is refused with a message in this build.
#include "format/DatabaseFile.h"
#include "format/Seal.h"
#include "io/DatabaseLock.h"
#include "io/FileIo.h"
#include "io/InstanceGuard.h"
#include "io/WideText_win.h"
#include "model/LocalTime.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qm;

namespace {

const std::filesystem::path kData = QM_TEST_DATA;
std::string self; // this test executable, run again as the other process

// Another process that holds something until its input closes: it says "held" once it does.
class Holder {
public:
    explicit Holder(const std::string& what) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        CreatePipe(&childIn, &toChild_, &inherit, 0);
        CreatePipe(&fromChild_, &childOut, &inherit, 0);
        SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = childIn;
        start.hStdOutput = childOut;
        start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::string command = "\"" + self + "\" --hold " + what;
        started_ =
            CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process_);
        CloseHandle(childIn);
        CloseHandle(childOut);
    }
    // Waits for the child's word (a read that returns when it writes or ends: bounded by the child).
    std::string said() {
        char buffer[64] = {};
        DWORD read = 0;
        ReadFile(fromChild_, buffer, sizeof buffer - 1, &read, nullptr);
        return std::string(buffer, read);
    }
    void end() {
        if (toChild_) CloseHandle(toChild_);
        toChild_ = nullptr;
        WaitForSingleObject(process_.hProcess, 30000);
    }
    ~Holder() {
        end();
        CloseHandle(fromChild_);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    bool started() const { return started_; }

private:
    HANDLE toChild_ = nullptr, fromChild_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// The other process: takes what it is asked to hold, says so, and holds it until its input closes.
int hold(const std::string& what, const std::string& path) {
    std::shared_ptr<DatabaseLock> lock;
    std::unique_ptr<InstanceGuard> guard;
    if (what == "lock") {
        Expected<std::shared_ptr<DatabaseLock>> taken = DatabaseLock::acquire(path, std::chrono::milliseconds(0));
        if (!taken.ok()) return 1;
        lock = *taken;
    } else {
        guard = std::make_unique<InstanceGuard>();
        if (!guard->acquired()) return 1;
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held", 4, &written, nullptr);
    char c;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &read, nullptr) && read > 0) {
    }
    return 0;
}

bool temporaryLeft() {
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().find(".saving") != std::string::npos) return true;
    return false;
}

struct Store {
    test::MapSettings settings;
    ProfileTable table{0};
    ProfileDatabase db{table, settings};
};

} // namespace

TEST(WindowsStore, ReadsAndWritesTheFileByteForByte) {
    test::TempDir dir;
    for (const char* name : {"two-profiles.psf", "two-profiles-A.psf", "two-profiles-A.psf.gz"}) {
        SCOPED_TRACE(name);
        const std::string original = test::readFile(kData / name);
        test::writeFile("profiles-db.psf", original);
        Store s;
        if (std::string_view(name).find("-A") != std::string_view::npos) {
            s.settings.set(kCrypt, "1");
            s.settings.set(kXorPass, "A");
        }
        if (std::string_view(name).ends_with(".gz")) s.settings.set(kCompress, "1");
        const LoadReport loaded = s.db.loadDatabase();
        ASSERT_TRUE(loaded.complete()) << loaded.summary();
        ASSERT_EQ(s.table.usedCount(), 2);
        EXPECT_EQ(textOf(s.table.getProfile(1).lastName), "Stone");
        ASSERT_TRUE(s.db.saveDatabase().ok());
        if (!std::string_view(name).ends_with(".gz")) {
            EXPECT_EQ(test::readFile("profiles-db.psf"), original);
        }
        Store again;
        again.settings = s.settings;
        ASSERT_TRUE(again.db.loadDatabase().complete());
        EXPECT_TRUE(again.table.getProfile(0) == s.table.getProfile(0));
    }
    EXPECT_FALSE(temporaryLeft());
}

TEST(WindowsStore, AReplacementIsWholeOrNotAtAll) {
    test::TempDir dir;
    ASSERT_TRUE(writeFileAtomically("db.psf", std::string_view("first")).ok());
    ASSERT_TRUE(writeFileAtomically("db.psf", std::string_view("second, longer")).ok());
    EXPECT_EQ(test::readFile("db.psf"), "second, longer");
    // A piece that cannot be made: the file is as it was.
    EXPECT_FALSE(writeFileAtomically("db.psf", [](const PieceSink& write) { return write("half") && false; }).ok());
    EXPECT_EQ(test::readFile("db.psf"), "second, longer");
    // A folder under the name is refused, not replaced.
    std::filesystem::create_directory("folder.psf");
    EXPECT_EQ(writeFileAtomically("folder.psf", std::string_view("x")).kind(), Fault::Refused);
    // A new file is never written over one that is there.
    EXPECT_FALSE(writeNewFileAtomically("db.psf", "other").ok());
    EXPECT_EQ(test::readFile("db.psf"), "second, longer");
    ASSERT_TRUE(writeNewFileAtomically("db.psf.backup", "copy").ok());
    Expected<std::string> copy = readWholeFile("db.psf.backup");
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(*copy, "copy");
    EXPECT_EQ(readWholeFile("missing.psf").kind(), Fault::NotFound);
    EXPECT_EQ(readWholeFile("folder.psf").kind(), Fault::Unreadable);
    EXPECT_FALSE(temporaryLeft());
}

TEST(WindowsStore, AMovedFileKeepsItsBytesNeverReplacesAndCrossesVolumes) {
    test::TempDir dir;
    std::filesystem::create_directory("here");
    std::vector<std::filesystem::path> folders = {"here"};
    // Under Wine, Z: is the root of the file system: /dev/shm there is another file system, on which a rename
    // fails as one to another volume does on Windows.
    struct Removed {
        std::filesystem::path path;
        ~Removed() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } other;
    std::error_code ec;
    if (std::filesystem::is_directory("Z:\\dev\\shm", ec)) {
        const std::filesystem::path made =
            "Z:\\dev\\shm\\qm-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
        if (std::filesystem::create_directory(made, ec)) folders.push_back(other.path = made);
    }
    for (const std::filesystem::path& folder : folders) {
        SCOPED_TRACE(folder.string());
        const std::string to = nameOf(folder / "moved");
        const std::string bytes(200'000, 'j');
        test::writeFile("file", bytes);
        ASSERT_TRUE(checkMoveFile("file", to).ok());
        const Status moved = moveFile("file", to);
        ASSERT_TRUE(moved.ok()) << moved.message();
        EXPECT_FALSE(std::filesystem::exists("file"));
        EXPECT_EQ(test::readFile(pathOf(to)), bytes);
        // A name taken: both stay as they are.
        test::writeFile("file", "new");
        EXPECT_EQ(moveFile("file", to).kind(), Fault::Refused);
        EXPECT_EQ(test::readFile("file"), "new");
        EXPECT_EQ(test::readFile(pathOf(to)), bytes);
        std::filesystem::remove("file");
        std::filesystem::remove(pathOf(to));
        EXPECT_EQ(moveFile("file", to).kind(), Fault::NotFound);
        EXPECT_FALSE(temporaryLeft());
    }
}

TEST(WindowsPlatform, TheDatabaseLockKeepsAnotherProcessOutUntilItEnds) {
    test::TempDir dir;
    test::writeFile("db.psf", "");
    {
        Holder other("lock " + (dir.path() / "db.psf").string());
        ASSERT_TRUE(other.started());
        ASSERT_EQ(other.said(), "held");
        EXPECT_EQ(DatabaseLock::acquire("db.psf", std::chrono::milliseconds(100)).kind(), Fault::Busy);
        other.end();
        EXPECT_TRUE(DatabaseLock::acquire("db.psf", std::chrono::milliseconds(5000)).ok());
    }
}

TEST(WindowsPlatform, TheDatabaseLockHoldsWhateverElseTheProcessOpensAndCloses) {
    // A file dialog or a library may open and close the files beside the database at any time.
    test::TempDir dir;
    test::writeFile("db.psf", "");
    auto taken = DatabaseLock::acquire("db.psf", std::chrono::milliseconds(0));
    ASSERT_TRUE(taken.ok());
    for (const std::string& file : {DatabaseLock::lockFileFor("db.psf"), std::string("db.psf")}) {
        HANDLE h =
            CreateFileW(wideOf(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << file;
        CloseHandle(h);
    }
    Holder other("lock " + (dir.path() / "db.psf").string());
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.said(), ""); // refused: it ends without holding anything
    other.end();
}

TEST(WindowsPlatform, OneInstanceAtATime) {
    test::TempDir dir;
    SetEnvironmentVariableA("QUILLMARK_LOCK_DIR", dir.path().string().c_str());
    _putenv_s("QUILLMARK_LOCK_DIR", dir.path().string().c_str());
    EXPECT_FALSE(InstanceGuard::otherInstanceRunning());
    {
        Holder other("instance -");
        ASSERT_TRUE(other.started());
        ASSERT_EQ(other.said(), "held");
        EXPECT_TRUE(InstanceGuard::otherInstanceRunning());
        EXPECT_FALSE(InstanceGuard().acquired());
        other.end();
    }
    EXPECT_FALSE(InstanceGuard::otherInstanceRunning());
    EXPECT_TRUE(InstanceGuard().acquired());
}

TEST(WindowsPlatform, TextsAndTimesAsTheSystemHasThem) {
    EXPECT_EQ(GetACP(), 1252u) << "a Western system: a stored field that is not UTF-8 is Windows-1252";
    const std::tm t = localTimeOf(0);
    EXPECT_TRUE(t.tm_year == 69 || t.tm_year == 70);
    // The present as GetLocalTime tells it, even where the C runtime's TZ says otherwise.
    _putenv("TZ=QMT-5");
    _tzset();
    auto hourOf = [](const SYSTEMTIME& s) {
        return std::to_string(s.wYear) + "-" + std::to_string(s.wMonth) + "-" + std::to_string(s.wDay) + " " +
               std::to_string(s.wHour);
    };
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    const std::tm now = localTimeOf(std::time(nullptr));
    GetLocalTime(&after);
    _putenv("TZ=");
    _tzset();
    const std::string ours = std::to_string(now.tm_year + 1900) + "-" + std::to_string(now.tm_mon + 1) + "-" +
                             std::to_string(now.tm_mday) + " " + std::to_string(now.tm_hour);
    EXPECT_TRUE(ours == hourOf(before) || ours == hourOf(after)) << ours << " against " << hourOf(before);
    // A damaged sealed file is told apart and refused with a reason, never read as a plain one.
    std::string sealed(std::string(kSealMagic) + std::string(200, '\x01'));
    EXPECT_TRUE(isSealed(sealed));
    Expected<SealCost> header = readSealHeader(sealed);
    ASSERT_FALSE(header.ok());
    EXPECT_FALSE(header.message().empty());
}

int main(int argc, char** argv) {
    self = argv[0];
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return hold(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
