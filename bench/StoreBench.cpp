// SPDX-License-Identifier: GPL-3.0-or-later
// Times the database's save and load side by side with the floor each is held to, in one run:
//   save_gzip  : save with scrambling and gzip      vs. zlib deflating the same plain bytes at the same level
//   load_gzip  : load of that file                  vs. zlib inflating it
//   save_plain : plain save                         vs. writing the same bytes to a temporary file, fsync, rename
// Runs alternate between ours and the floor and the medians are compared, so machine noise hits both alike.
#include "Median.h"
#include "format/Codec.h"
#include "format/DatabaseFile.h"
#include "io/FileIo.h"
#include "model/TextUtil.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qm;

namespace {

// Builds count profiles from fixed small lists, so the text repeats as real data does. It includes
// "N/A" values and a goal with a line break.
void fillRealistic(ProfileTable& table, int count) {
    static const char* first[] = {"Anna", "Ben", "Clara", "David", "Emma", "Felix", "Grace", "Henry", "Mary Ann", "Jo"};
    static const char* last[] = {"Smith", "Jones", "Taylor", "Brown", "Wilson", "Evans", "Thomas", "Roberts"};
    static const char* place[] = {"London", "Leeds", "Manchester", "Bristol", "Edinburgh", "N/A", "Cardiff"};
    static const char* job[] = {"Engineer", "Teacher", "Nurse", "Accountant", "Designer", "N/A", "Student"};
    static const char* goal[] = {"Buy a house near the sea",
                                 "Run a marathon",
                                 "Learn Spanish and travel",
                                 "Start a small business\nand hire two people",
                                 "N/A",
                                 "Write a book"};
    // A fixed seed makes the same table on every run, so the sizes and ratios compare across runs.
    std::mt19937 rng(7);
    auto pick = [&](const auto& arr) { return arr[rng() % std::size(arr)]; };
    for (int i = 0; i < count; ++i) {
        ProfileRecord r = resetRecord();
        // Days run 1 to 28, which is valid in every month. Years run 2020 to 2026.
        r.maintained = {int(rng() % 28 + 1), int(rng() % 12 + 1), 2020 + int(rng() % 7)};
        copyText(r.photoPath, "images/" + std::to_string(i) + ".bmp");
        copyText(r.firstNames, pick(first));
        // The index makes each last name unique.
        copyText(r.lastName, std::string(pick(last)) + std::to_string(i));
        r.gender = int(rng() % 5);
        r.birthDate = {int(rng() % 28 + 1), int(rng() % 12 + 1), 1940 + int(rng() % 70)};
        copyText(r.location, pick(place));
        copyText(r.birthOrigin, pick(place));
        copyText(r.nationality, "British");
        copyText(r.work, pick(job));
        copyText(r.education, "BSc");
        copyText(r.primaryGoals, pick(goal));
        copyText(r.secondaryGoals, pick(goal));
        // Only the Number fields whose names end in "Score" get a value from 0 to 39.
        for (const FieldInfo& f : kFileFields)
            if (f.kind == FieldKind::Number && f.name.ends_with("Score")) numberAt(r, f) = int(rng() % 40);
        table.addProfile(r);
    }
}

// Times one call in seconds, on the steady clock.
double seconds(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The two medians of one comparison. ratio() above 1 means ours is slower.
struct Pair {
    double ours, floor;
    double ratio() const { return ours / floor; }
};

// Each side runs once untimed to warm up. The reps then alternate ours and floor, so drift over
// time falls on both.
Pair sideBySide(int reps, const std::function<void()>& ours, const std::function<void()>& floor) {
    std::vector<double> a, b;
    ours();
    floor(); // warm caches and allocators
    for (int i = 0; i < reps; ++i) {
        a.push_back(seconds(ours));
        b.push_back(seconds(floor));
    }
    return {median(a), median(b)};
}

// windowBits 15 + 16 makes zlib write a gzip header and trailer. deflateBound gives an output
// buffer large enough that one deflate call with Z_FINISH completes. The buffer is then cut to
// total_out.
std::string deflateAlone(const std::string& plain) {
    z_stream zs{};
    deflateInit2(&zs, kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, plain.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// zlib alone, into a fresh buffer of the known size (left uninitialised, as inflate fills it).
std::size_t inflateAlone(const std::string& gz, std::size_t plainSize) {
    // The 16 spare bytes make the output room larger than the plain size, so one inflate call with
    // Z_FINISH has space for all of it.
    std::unique_ptr<char[]> out(new char[plainSize + 16]);
    z_stream zs{};
    // 15 + 16 reads a gzip stream, the same wrapper deflateAlone writes.
    inflateInit2(&zs, 15 + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = static_cast<uInt>(gz.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.get());
    zs.avail_out = static_cast<uInt>(plainSize + 16);
    inflate(&zs, Z_FINISH);
    std::size_t n = zs.total_out;
    inflateEnd(&zs);
    return n;
}

// The floor for a plain save writes a temporary file, flushes stdio, fsyncs it, closes it and
// renames it over floor.psf.
void writeTempFsyncRename(const std::string& bytes) {
    std::string temp = "floor.tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    ::fsync(fileno(f));
    std::fclose(f);
    std::rename(temp.c_str(), "floor.psf");
}

} // namespace

int main(int argc, char** argv) {
    // The defaults are three table sizes; one argument replaces them with that single size.
    std::vector<int> sizes = {512, 10000, 100000};
    if (argc > 1) sizes = {std::atoi(argv[1])};
    std::string tmpl = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
    std::filesystem::path dir = ::mkdtemp(tmpl.data());
    std::filesystem::current_path(dir);

    Pair last[3]{};
    for (int n : sizes) {
        // Larger tables get fewer reps: 7 from 100,000 up, 15 from 10,000 up, and 41 below that.
        const int reps = n >= 100000 ? 7 : n >= 10000 ? 15 : 41;
        ProfileTable table(n);
        fillRealistic(table, n);
        // The plain bytes are formatted once. Both deflate and the plain-save floor work from
        // them.
        const std::string plain = formatDatabase(table);

        // These settings turn on scrambling and compression for gz.psf.
        MemorySettings gz;
        gz.set(kCrypt, "1");
        gz.set(kCompress, "1");
        gz.set(kXorPass, "sesame");
        gz.set(kDatabaseName, "gz.psf");
        ProfileDatabase gzDb(table, gz);
        Pair saveGzip = sideBySide(
            reps, [&] { gzDb.saveDatabase(); }, [&] { deflateAlone(plain); });

        // The file read here is the one the last timed gzip save left. The inflate floor
        // decompresses it.
        const std::string stored = *readWholeFile("gz.psf");
        Pair loadGzip = sideBySide(
            reps,
            [&] {
                // Each load fills a fresh table, so no run starts from what an earlier one loaded.
                ProfileTable loaded(n);
                ProfileDatabase(loaded, gz).loadDatabase();
            },
            [&] { inflateAlone(stored, plain.size()); });

        MemorySettings plainSettings;
        plainSettings.set(kDatabaseName, "plain.psf");
        ProfileDatabase plainDb(table, plainSettings);
        Pair savePlain = sideBySide(
            reps, [&] { plainDb.saveDatabase(); }, [&] { writeTempFsyncRename(plain); });

        std::fprintf(stderr, "size %d: %zu plain bytes, %zu stored bytes\n", n, plain.size(), stored.size());
        std::fprintf(stderr, "  save_gzip  %.4fs vs deflate %.4fs  ratio %.3f\n", saveGzip.ours, saveGzip.floor,
                     saveGzip.ratio());
        std::fprintf(stderr, "  load_gzip  %.4fs vs inflate %.4fs  ratio %.3f\n", loadGzip.ours, loadGzip.floor,
                     loadGzip.ratio());
        std::fprintf(stderr, "  save_plain %.4fs vs write   %.4fs  ratio %.3f\n", savePlain.ours, savePlain.floor,
                     savePlain.ratio());
        // Only the last size's pairs are kept, so the ratio lines describe that size. By default
        // that is 100,000.
        last[0] = saveGzip;
        last[1] = loadGzip;
        last[2] = savePlain;
    }
    std::printf("ratio save_gzip %.3f\nratio load_gzip %.3f\nratio save_plain %.3f\n", last[0].ratio(), last[1].ratio(),
                last[2].ratio());
    // The process leaves the folder before removing it.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
