// SPDX-License-Identifier: GPL-3.0-or-later
#include "format/Codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace qm {

namespace {
constexpr std::size_t kMaxPlainSize = std::size_t(1) << 30; // a stored database is far smaller; stops bombs
constexpr uInt kChunk = 1u << 30;
} // namespace

std::uint8_t keyByte(std::string_view password) {
    unsigned sum = 0;
    for (char c : password)
        sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum & 0xFF);
}

void scramble(char* bytes, std::size_t size, std::uint8_t key) {
    if (key == 0) return;
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ key);
}

void scramble(std::string& bytes, std::uint8_t key) {
    scramble(bytes.data(), bytes.size(), key);
}

bool isGzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

namespace {
bool compressionFails = false;
} // namespace

void failCompressionForTests(bool fail) {
    compressionFails = fail;
}

std::string gzipCompress(std::string_view plain, int level) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(const_cast<char*>(kGzipMemberName));
    header.os = 0; // written by an MS-DOS build
    deflateSetHeader(&zs, &header);

    std::string out;
    out.resize(deflateBound(&zs, static_cast<uLong>(plain.size())) + 64);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    std::size_t inLeft = plain.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0 && inLeft > 0) {
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, kChunk));
            inLeft -= zs.avail_in;
        }
        if (zs.total_out >= out.size()) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - zs.total_out, kChunk));
        rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR || compressionFails) {
            deflateEnd(&zs);
            return {}; // never a cut stream that would pass for the database
        }
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

GunzipResult gzipDecompress(std::string_view gz, GunzipFollower* follower) {
    GunzipResult result;
    auto* in = reinterpret_cast<const unsigned char*>(gz.data());
    std::size_t pos = 0;
    // The trailer's ISIZE of the last member gives a good first guess of the size.
    if (gz.size() >= 18) {
        std::size_t isize = in[gz.size() - 4] | (in[gz.size() - 3] << 8) | (in[gz.size() - 2] << 16) |
                            (static_cast<std::size_t>(in[gz.size() - 1]) << 24);
        result.bytes.reserve(std::min({isize, gz.size() * 1100, kMaxPlainSize}) + 1);
    }
    std::size_t produced = 0;
    while (pos < gz.size()) {
        if (!isGzip(gz.substr(pos))) {
            result.error = pos == 0 ? "not in gzip form" : "unexpected data after the compressed data";
            break;
        }
        z_stream zs{};
        if (inflateInit2(&zs, 15 + 16) != Z_OK) {
            result.error = "cannot start the decompressor";
            break;
        }
        zs.next_in = const_cast<Bytef*>(in + pos);
        zs.avail_in = static_cast<uInt>(std::min<std::size_t>(gz.size() - pos, kChunk));
        std::size_t inFed = zs.avail_in;
        int rc = Z_OK;
        while (rc == Z_OK) {
            if (produced == result.bytes.size()) {
                if (produced >= kMaxPlainSize) {
                    result.error = "the decompressed database is larger than 1 GiB";
                    break;
                }
                if (follower && produced > 0) follower->moving();
                result.bytes.resize(std::max<std::size_t>(result.bytes.capacity(), produced * 2 + 65536));
            }
            zs.next_out = reinterpret_cast<Bytef*>(result.bytes.data() + produced);
            // A follower gets the output in steps it can work on while the next is made.
            const std::size_t step = follower ? std::size_t(256) << 10 : kChunk;
            zs.avail_out = static_cast<uInt>(std::min<std::size_t>(result.bytes.size() - produced, step));
            uInt before = zs.avail_out;
            if (zs.avail_in == 0 && pos + inFed < gz.size()) {
                zs.avail_in = static_cast<uInt>(std::min<std::size_t>(gz.size() - pos - inFed, kChunk));
                inFed += zs.avail_in;
            }
            rc = inflate(&zs, Z_NO_FLUSH);
            if (follower && zs.avail_out != before)
                follower->produced(result.bytes.data(), produced, produced + (before - zs.avail_out));
            produced += before - zs.avail_out;
            if (rc == Z_BUF_ERROR && zs.avail_in == 0 && pos + inFed >= gz.size()) {
                result.error = "the compressed data is truncated";
                break;
            }
            if (rc == Z_BUF_ERROR) rc = Z_OK; // needs more output room
        }
        std::size_t consumed = inFed - zs.avail_in;
        if (result.error.empty() && rc != Z_STREAM_END) {
            result.error = rc == Z_DATA_ERROR && zs.msg ? std::string("the compressed data is corrupt (") + zs.msg + ")"
                                                        : std::string("the compressed data is corrupt");
        }
        inflateEnd(&zs);
        if (!result.error.empty()) break;
        pos += consumed;
        // gzip itself ignores zero padding after the last member; so do we.
        if (std::all_of(gz.begin() + static_cast<std::ptrdiff_t>(pos), gz.end(), [](char c) { return c == 0; })) break;
    }
    result.bytes.resize(produced);
    return result;
}

} // namespace qm
