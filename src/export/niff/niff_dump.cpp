/*
 * Walks a big-endian RIFF form recursively and renders it as indented text, throwing NiffDumpError
 * at the first malformed item. DumpNiff makes two walks, each with a fresh NiffDumper: the first
 * gathers the strings, the second has them from its start and yields the returned text. In each
 * walk item() checks sizes and padding and hands payloads to chunk(), which needs the chunk length
 * table to have been read earlier in that walk.
 */
#include "export/niff/niff_dump.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace {

class NiffDumpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string NiffDumpId(const uint8_t* at) {
    return std::string(reinterpret_cast<const char*>(at), 4);
}

uint32_t NiffDumpU32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

int16_t NiffDumpS16(const uint8_t* at) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] << 8 | at[1]));
}

std::string NiffDumpQuoted(const std::string& text) {
    std::string out = "\"";
    // Going through unsigned char keeps bytes from 128 up to two hex digits; a negative char would
    // print as eight. Newlines are escaped as well, so a string can't break the one-line-per-item
    // layout.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Field codes: B byte, b signed byte, S short, L long, R rational,
// T string offset (long), V 8-byte version.
const std::map<std::string, std::string>& NiffDumpFormats() {
    // The widths of a format must not add up to more than the length the file's table gives the
    // chunk, or fields() refuses it: STTBbbb for 'part' takes 2+4+4+1+1+1+1 = 14 bytes. An id that
    // is absent here is no error.
    static const std::map<std::string, std::string> formats = {
        {"nnfo", "VBBSS"}, {"part", "STTBbbb"}, {"tmsl", "BR"},  {"barl", "BBS"},
        {"rept", "SB"},    {"clef", "Bbb"},     {"keys", "b"},   {"time", "bb"},
        {"artc", "S"},     {"note", "BbR"},     {"gttb", "BB"},  {"acdl", "B"},
        {"rest", "BbR"},   {"text", "T"},       {"dynm", "B"},   {"lyrc", "TB"},
        {"chrd", "T"},     {"gtgr", "BBT"},     {"beam", "BB"},  {"hrpn", "B"},
    };
    return formats;
}

// Holds the state of one walk. out_ and the maps are never cleared, so a second run() on the same
// object would append its text to the first.
class NiffDumper {
public:
    explicit NiffDumper(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // The part chunks come before the string table: a first walk learns
    // the strings so that every offset can be shown with its string.
    void takeStrings(const NiffDumper& earlier) {
        strings_ = earlier.strings_;
        haveStrings_ = earlier.haveStrings_;
    }

    std::string run() {
        if (bytes_.size() < 12) throw NiffDumpError("file too short for a form header");
        if (NiffDumpId(&bytes_[0]) != "RIFX") throw NiffDumpError("not a big-endian RIFX form");
        const size_t end = item(0, bytes_.size(), 0);
        if (end != bytes_.size())
            throw NiffDumpError("unexpected bytes after the form at " + std::to_string(end));
        return out_;
    }

private:
    void line(int depth, const std::string& text) {
        out_.append(static_cast<size_t>(depth) * 2, ' ');
        out_ += text;
        out_ += '\n';
    }

    [[noreturn]] void bad(size_t at, const std::string& what) {
        throw NiffDumpError(what + " at offset " + std::to_string(at));
    }

    // One list or chunk at `at` inside [.., limit); returns where the next
    // item starts (after the pad byte).
    size_t item(size_t at, size_t limit, int depth) {
        // Callers keep at <= limit, so this subtraction can't wrap. The size is then compared with
        // the room left, because adding it to data first could overflow a 32-bit size_t.
        if (limit - at < 8) bad(at, "truncated item header");
        const std::string id = NiffDumpId(&bytes_[at]);
        const uint32_t size = NiffDumpU32(&bytes_[at + 4]);
        const size_t data = at + 8;
        if (size > limit - data) bad(at, "size of '" + id + "' runs past its container");
        size_t next = data + size;
        // A payload of odd size is followed by one zero byte that the size does not count: data at
        // 20 with size 5 ends at 25, byte 25 is the pad and the next item starts at 26.
        if (size & 1) {
            if (next >= limit) bad(next, "missing pad byte after '" + id + "'");
            if (bytes_[next] != 0) bad(next, "pad byte not zero after '" + id + "'");
            ++next;
        }
        const bool form = id == "RIFX";
        if (form != (depth == 0)) bad(at, "form '" + id + "' at the wrong level");
        if (form || id == "LIST") {
            if (size < 4) bad(at, "list without a type");
            const std::string type = NiffDumpId(&bytes_[data]);
            line(depth, id + " " + type);
            // Children are bounded by this list's own payload, not by the outer limit, so the last
            // child has to end, pad included, within it.
            for (size_t inner = data + 4; inner < data + size;)
                inner = item(inner, data + size, depth + 1);
        } else {
            chunk(id, data, size, depth);
        }
        return next;
    }

    void chunk(const std::string& id, size_t data, size_t size, int depth) {
        // Both are handled before the lookup: neither needs an entry in the table, and the table
        // itself is read while table_ is still empty.
        if (id == "clt ") return chunkLengthTable(data, size, depth);
        if (id == "stbl") return stringTable(data, size, depth);
        auto known = table_.find(id);
        if (known == table_.end()) bad(data - 8, "chunk '" + id + "' not in the chunk length table");
        const int32_t fixedLength = known->second;
        // A length of -1 marks a chunk without tags, whose whole payload counts as fixed fields. A
        // length of 0 is the opposite case: nothing but tags.
        const size_t fixed = fixedLength < 0 ? size : static_cast<size_t>(fixedLength);
        if (fixed > size) bad(data - 8, "chunk '" + id + "' shorter than its fixed fields");
        line(depth, id + fields(id, data, fixed));
        if (fixedLength < 0) return;
        for (size_t at = data + fixed; at < data + size;) {
            if (data + size - at < 2) bad(at, "truncated tag in '" + id + "'");
            const uint8_t tag = bytes_[at];
            const size_t length = bytes_[at + 1];
            if (length > data + size - at - 2) bad(at, "tag runs past its chunk '" + id + "'");
            std::string text = "tag " + std::to_string(tag);
            const uint8_t* value = &bytes_[at + 2];
            // The tag's length alone picks how its value prints: one byte as an unsigned number,
            // an even count as signed shorts, a longer odd count byte by byte. Tag 1 with the
            // bytes 00 0A FF FE gives "tag 1 10 -2"; length 0 prints only the tag number.
            if (length == 1) {
                text += " " + std::to_string(value[0]);
            } else if (length % 2 == 0) {
                for (size_t i = 0; i < length; i += 2) text += " " + std::to_string(NiffDumpS16(value + i));
            } else {
                for (size_t i = 0; i < length; ++i) text += " x" + std::to_string(value[i]);
            }
            line(depth + 1, text);
            at += 2 + length;
            if (length & 1) {
                if (at >= data + size) bad(at, "missing tag pad byte in '" + id + "'");
                if (bytes_[at] != 0) bad(at, "tag pad byte not zero in '" + id + "'");
                ++at;
            }
        }
    }

    // Decodes by the format string first, then prints what is left of the fixed part as raw x
    // values, so an unlisted chunk still shows all its fixed bytes.
    std::string fields(const std::string& id, size_t data, size_t fixed) {
        auto format = NiffDumpFormats().find(id);
        std::string text;
        size_t at = data;
        if (format != NiffDumpFormats().end()) {
            for (char code : format->second) {
                const size_t width = code == 'B' || code == 'b' ? 1
                                     : code == 'S'              ? 2
                                     : code == 'V'              ? 8
                                                                : 4;
                if (at + width > data + fixed) bad(at, "fixed fields of '" + id + "' too short");
                const uint8_t* v = &bytes_[at];
                switch (code) {
                    case 'B':
                        text += " " + std::to_string(v[0]);
                        break;
                    case 'b':
                        text += " " + std::to_string(static_cast<int8_t>(v[0]));
                        break;
                    case 'S':
                        text += " " + std::to_string(NiffDumpS16(v));
                        break;
                    case 'L':
                        text += " " + std::to_string(static_cast<int32_t>(NiffDumpU32(v)));
                        break;
                    case 'R':
                        text += " " + std::to_string(NiffDumpS16(v)) + "/" +
                                std::to_string(NiffDumpS16(v + 2));
                        break;
                    case 'T':
                        text += " " + stringAt(static_cast<int32_t>(NiffDumpU32(v)), at);
                        break;
                    case 'V':
                        text += " " + NiffDumpQuoted(std::string(reinterpret_cast<const char*>(v),
                                                                 strnlen(reinterpret_cast<const char*>(v), 8)));
                        break;
                    default:
                        break;
                }
                at += width;
            }
        }
        for (; at < data + fixed; ++at) text += " x" + std::to_string(bytes_[at]);
        return text;
    }

    std::string stringAt(int32_t offset, size_t at) {
        // Until a string table has been seen the offset is shown bare and unchecked, as happens in
        // the first walk for chunks ahead of the table. The second walk refuses an offset that
        // falls inside a string.
        if (!haveStrings_) return "@" + std::to_string(offset);
        auto found = strings_.find(offset);
        if (found == strings_.end())
            bad(at, "string offset " + std::to_string(offset) + " is no string's start");
        return "@" + std::to_string(offset) + " " + NiffDumpQuoted(found->second);
    }

    void chunkLengthTable(size_t data, size_t size, int depth) {
        if (size % 8 != 0) bad(data - 8, "chunk length table not a whole number of entries");
        std::string text = "clt ";
        for (size_t at = data; at < data + size; at += 8) {
            const std::string id = NiffDumpId(&bytes_[at]);
            const int32_t length = static_cast<int32_t>(NiffDumpU32(&bytes_[at + 4]));
            if (length < -1) bad(at, "negative length for '" + id + "'");
            table_[id] = length;
            text += " " + NiffDumpQuoted(id) + "=" + std::to_string(length);
        }
        line(depth, text);
    }

    void stringTable(size_t data, size_t size, int depth) {
        line(depth, "stbl");
        haveStrings_ = true;
        for (size_t at = data; at < data + size;) {
            const void* nul = std::memchr(&bytes_[at], 0, data + size - at);
            if (nul == nullptr) bad(at, "string without its terminator");
            const size_t length = static_cast<const uint8_t*>(nul) - &bytes_[at];
            std::string text(reinterpret_cast<const char*>(&bytes_[at]), length);
            // Keys count from the start of the payload: "ab" and "c", each with its terminator,
            // are stored under 0 and 3. An empty string still takes one byte, so the loop
            // advances.
            strings_[static_cast<int32_t>(at - data)] = text;
            line(depth + 1, "@" + std::to_string(at - data) + " " + NiffDumpQuoted(text));
            at += length + 1;
        }
    }

    // A reference, not a copy: the caller's vector has to outlive the dumper.
    const std::vector<uint8_t>& bytes_;
    std::string out_;
    std::map<std::string, int32_t> table_;
    std::map<int32_t, std::string> strings_;
    bool haveStrings_ = false;
};

}  // namespace

bool DumpNiff(const std::vector<uint8_t>& bytes, std::string& text, std::string& error) {
    try {
        NiffDumper first(bytes);
        first.run();
        NiffDumper second(bytes);
        second.takeStrings(first);
        // Assigned only once the second walk has succeeded, so malformed input leaves the caller's
        // text as it was.
        text = second.run();
        return true;
    } catch (const NiffDumpError& e) {
        error = e.what();
        return false;
    }
}
