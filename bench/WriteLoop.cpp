// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the export benchmark: writes the bytes of a file to standard output in a plain loop, one line
// per write call, as the simplest exporter that already had its text would. Reading the file is not timed:
// the microseconds of the loop alone go to standard error.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const auto start = std::chrono::steady_clock::now();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        end = end == std::string::npos ? bytes.size() : end + 1;
        std::fwrite(bytes.data() + pos, 1, end - pos, stdout);
        pos = end;
    }
    const bool ok = std::fflush(stdout) == 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "%lld\n", static_cast<long long>(us.count()));
    return ok ? 0 : 1;
}
