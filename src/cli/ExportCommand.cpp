// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "io/Cores.h"
#include "contacts/ExportFields.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <span>
#include <system_error>
#include <thread>

namespace qm::cli {

namespace {

const Option kOptions[] = {{"format", "json|csv", "JSON (the default) or CSV"}};

std::string formatOf(const Args& args) {
    return args.has("format") ? args.value("format") : "json";
}

int check(const Streams& io, const Args& args) {
    if (!args.positional.empty()) return usage(io, "export takes only --format json|csv");
    std::string format = formatOf(args);
    if (format != "json" && format != "csv")
        return usage(io, "unknown format \"" + printable(format) + "\" (json or csv)");
    return kDone;
}

// Appended in place: an export writes millions of small values, and temporaries would dominate its time.
void appendInt(std::string& out, std::int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// A chunk's text in a buffer kept from chunk to chunk, written to through a raw cursor.
class ChunkText {
public:
    void clear() { size_ = 0; }
    // A cursor with room for `bytes` more; done(cursor) says how far it was written.
    char* room(std::size_t bytes) {
        if (capacity_ - size_ < bytes) {
            const std::size_t capacity = std::max(capacity_ * 2, size_ + bytes);
            std::unique_ptr<char[]> grown(new char[capacity]);
            if (size_) std::memcpy(grown.get(), data_.get(), size_);
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        return data_.get() + size_;
    }
    void done(const char* cursor) { size_ = static_cast<std::size_t>(cursor - data_.get()); }
    void append(std::string_view text) {
        char* p = room(text.size());
        std::memcpy(p, text.data(), text.size());
        done(p + text.size());
    }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// What stands before each field's value in a JSON record (its key, and the date object it opens), and what
// closes the record: worked out once, each padded to a fixed size so that it is copied without a call.
struct Piece {
    static constexpr std::size_t kPadded = 48;
    char bytes[kPadded] = {};
    std::size_t length = 0;
};
struct JsonLayout {
    std::vector<Piece> before;
    Piece close;
    std::size_t maxRecord = 0; // the most bytes one record can take
};
Piece pieceOf(std::string_view text) {
    Piece p;
    p.length = std::min(text.size(), Piece::kPadded);
    std::memcpy(p.bytes, text.data(), p.length);
    return p;
}
const JsonLayout& jsonLayout() {
    static const JsonLayout layout = [] {
        JsonLayout l;
        std::string_view openObject;
        l.maxRecord = 64;
        for (const ExportField& f : exportFields()) {
            std::string b;
            if (f.object != openObject) {
                if (!openObject.empty()) b += "}";
                if (!f.object.empty()) b.append(", \"").append(f.object).append("\": {");
                openObject = f.object;
            } else if (!f.object.empty()) {
                b += ", ";
            }
            if (f.object.empty()) b += ", ";
            b.append("\"").append(f.key).append("\": ");
            if (b.size() > Piece::kPadded) throw std::logic_error("a field's key is longer than its piece");
            l.before.push_back(pieceOf(b));
            // A text byte becomes at most 6 (an escape "\u00XX", or 3 bytes of UTF-8); quotes around it.
            l.maxRecord += Piece::kPadded + (f.field->kind == FieldKind::Number ? 12 : 2 + 6 * f.field->width);
        }
        l.close = pieceOf(openObject.empty() ? "}" : "}}");
        return l;
    }();
    return layout;
}

// Each record is written through a raw cursor with room for the largest record: a record is some 80 small
// pieces, and std::string's checks and calls per piece cost more than the bytes.
void formatJson(const ProfileTable& table, std::span<const std::int32_t> slots, bool first, ChunkText& out) {
    const JsonLayout& layout = jsonLayout();
    const std::vector<ExportField>& fields = exportFields();
    char* p = nullptr;
    auto put = [&p](const Piece& piece) {
        std::memcpy(p, piece.bytes, Piece::kPadded); // a fixed size: copied inline
        p += piece.length;
    };
    auto putText = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    std::string escaped;
    for (std::int32_t slot : slots) {
        const ProfileRecord r = table.getProfile(slot);
        p = out.room(layout.maxRecord);
        putText(first ? std::string_view("\n  {\"slot\": ") : std::string_view(",\n  {\"slot\": "));
        first = false;
        p = std::to_chars(p, p + 12, slot).ptr;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            put(layout.before[i]);
            const FieldInfo& f = *fields[i].field;
            if (f.kind == FieldKind::Number) {
                p = std::to_chars(p, p + 12, numberAt(r, f)).ptr;
                continue;
            }
            const std::string_view text = textView(r, f);
            if (plainAscii(text)) {
                *p++ = '"';
                putText(text);
                *p++ = '"';
            } else {
                escaped.clear();
                appendJsonString(escaped, text);
                putText(escaped);
            }
        }
        put(layout.close);
        out.done(p);
    }
}

// `kShown`: for a terminal, each text as `printable` shows it; else exactly as stored.
template <bool kShown>
void formatCsv(const ProfileTable& table, std::span<const std::int32_t> slots, bool /*first*/, ChunkText& text) {
    std::string out;
    for (std::int32_t slot : slots) {
        const ProfileRecord r = table.getProfile(slot);
        appendInt(out, slot);
        for (const ExportField& f : exportFields()) {
            out += ",";
            if (f.field->kind == FieldKind::Number)
                appendInt(out, numberAt(r, *f.field));
            else
                appendCsvField(out, textView(r, *f.field), kShown);
        }
        out += "\r\n";
    }
    text.append(out);
}

// Two threads take the records a chunk at a time, each formatting its chunk and then writing it when its
// turn comes, so chunks go out in slot order. Formatting overlaps writing, memory stays two chunks whatever
// the number of profiles, and each chunk is written by the core that made it, from its cache: a chunk made
// on one core and written from another was read back at a fraction of the speed.
void exportRecords(const ProfileTable& table, std::ostream& out, Progress& progress,
                   void (*format)(const ProfileTable&, std::span<const std::int32_t>, bool, ChunkText&)) {
    constexpr std::size_t kChunk = 256;
    const std::vector<std::int32_t> slots = table.usedSlots();
    const std::span<const std::int32_t> all(slots);
    const std::size_t chunks = (all.size() + kChunk - 1) / kChunk;
    std::atomic<std::size_t> nextChunk{0};
    std::mutex turnLock;
    std::condition_variable turnTaken;
    std::size_t turn = 0;
    // The other thread helps only while it has started before this one's first chunk was made: one that had
    // not by then waits for a busy core, and every chunk it took would hold up the ones after it.
    WorkerClaim claim;
    auto work = [&](bool mine) {
        ChunkText text;
        if (!mine && !claim.start()) return;
        for (std::size_t i = nextChunk++; i < chunks; i = nextChunk++) {
            const std::span<const std::int32_t> chunk =
                all.subspan(i * kChunk, std::min(kChunk, all.size() - i * kChunk));
            text.clear();
            format(table, chunk, i == 0, text);
            if (mine) claim.takeBack();
            std::unique_lock<std::mutex> lock(turnLock);
            turnTaken.wait(lock, [&] { return turn == i; });
            out.write(text.view().data(), static_cast<std::streamsize>(text.view().size()));
            ++turn;
            progress.step(std::min(all.size(), turn * kChunk));
            turnTaken.notify_all();
        }
    };
    std::thread other;
    try {
        if (chunks > 1 && secondCoreIdle()) other = std::thread(work, false);
    } catch (const std::system_error&) {
        // No second thread to be had: this one does it all.
    }
    work(true);
    if (other.joinable()) other.join();
}

int run(Context& ctx, const Args& args) {
    const int loaded = ctx.loadForReading();
    Progress progress(ctx, "exported", static_cast<std::size_t>(ctx.workspace.table().usedCount()));
    const ProfileTable& table = ctx.workspace.table();
    if (formatOf(args) == "json") {
        ctx.out << "[";
        exportRecords(table, ctx.out, progress, formatJson);
        ctx.out << (table.usedCount() == 0 ? "]\n" : "\n]\n");
    } else {
        std::string header = "slot";
        for (const ExportField& f : exportFields())
            header.append(",").append(f.column);
        ctx.out << header << "\r\n";
        // CSV has no escapes: to a file or a pipe each text goes as stored; a terminal is shown it escaped.
        exportRecords(table, ctx.out, progress, ctx.terminal ? formatCsv<true> : formatCsv<false>);
    }
    progress.finish();
    // The rest goes out as `output` ends; whether it all arrived is checked for every command in Cli.cpp.
    return loaded;
}

} // namespace

extern const Command kExportCommand = {
    "export",
    "export [--format json|csv]",
    "every profile with every field",
    "Prints every used slot in slot order with every field. JSON is the default; CSV has a header row and dates as "
    "three columns each. JSON escapes every control character; CSV, which has no escapes, holds each text exactly "
    "as stored, except on a terminal, where control characters are shown escaped (\\x1B) as everywhere else. Exits "
    "with 3 when the database could not be read completely (what could be read is still printed).\n",
    kOptions,
    neverWrites,
    check,
    run};

} // namespace qm::cli
