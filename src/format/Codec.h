// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two whole-file transforms of the stored database: the one-byte XOR scrambling and gzip.
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// Sum of the password's bytes modulo 256.
std::uint8_t keyByte(std::string_view password);
// XOR every byte with the key; the same pass undoes itself.
void scramble(std::string& bytes, std::uint8_t key);
void scramble(char* bytes, std::size_t size, std::uint8_t key);

inline constexpr int kGzipLevel = 6; // the compressor's default level
// The name every gzip header of a stored database carries, so that files written by any version compare
// byte for byte.
inline constexpr const char* kGzipMemberName = "TD893S.exe";

bool isGzip(std::string_view bytes);
// One gzip member holding a deflate stream; empty when the compressor failed.
std::string gzipCompress(std::string_view plain, int level = kGzipLevel);
// Makes every later compression fail, as zlib does when it runs out of memory.
void failCompressionForTests(bool fail);

struct GunzipResult {
    std::string bytes; // as much as could be decompressed
    std::string error; // empty when the whole input was valid gzip
};
// Told of the bytes as they are decompressed, so that they can be worked on meanwhile: `produced` hands over
// each new range of the output buffer (which may be changed in place); `moving` comes before the buffer is
// reallocated, after which nothing handed over before may be touched.
class GunzipFollower {
public:
    virtual ~GunzipFollower() = default;
    virtual void produced(char* data, std::size_t from, std::size_t to) = 0;
    virtual void moving() = 0;
};
// Decompresses every member; reports corrupt, truncated or trailing data.
GunzipResult gzipDecompress(std::string_view gz, GunzipFollower* follower = nullptr);

} // namespace qm
