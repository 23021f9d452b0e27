// The key tree and its person-readable text form:
//
//   melvanta-registry 1
//   [32\HKEY_CURRENT_USER\SOFTWARE\Maker\Product]
//   "Count"=dword:0000000a
//   "Name"="text with \"quotes\" and \\ backslashes"
//   @="the default value"
//   "Placement"=hex:2c,00,00,00
//   "Other"=hex(7):41,00,00,00,00,00
//
// Every key gets a header line (so empty keys survive); "32"/"64" is the
// view.  Texts are UTF-8; a text value is written in quotes only when it is a
// clean string (one terminating zero, none inside), otherwise as bytes.
#include <cstdio>
#include <sstream>

#include "platform/crt/internal/utf.h"
#include "platform/registry/internal/store.h"

namespace platform::registry {

using platform::crt::Utf16FromUtf8;
using platform::crt::Utf8FromUtf16;

namespace {

// ParseTree compares the first meaningful line with this whole string, so changing it makes
// existing stores unreadable.
constexpr const char* kHeader = "melvanta-registry 1";
// The position here is the second index into Tree::roots and the position in kViewNames the first;
// FormatTree and ParseHeader both rely on that order.
constexpr const char* kRootNames[2] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr const char* kViewNames[2] = {"32", "64"};

// Upper-cases a to z and the Latin-1 letters whose capitals lie 32 lower, so 0xE9 becomes 0xC9.
// 0xF7 is the division sign and 0xFF has no capital in Latin-1, so both stay. Letters of other
// scripts are not folded.
char16_t FoldChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}

// Must escape exactly what Parser::Quoted can undo. Line breaks in particular may not stay raw,
// because ParseTree reads one value per line.
std::string QuoteText(std::u16string_view text) {
    std::string out = "\"";
    const std::string bytes = *Utf8FromUtf16(text, false);
    for (unsigned char c : bytes) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Key names in headers: '%' and control characters are percent-escaped.
std::string EscapeKeyName(std::u16string_view name) {
    std::string out;
    const std::string bytes = *Utf8FromUtf16(name, false);
    for (unsigned char c : bytes) {
        // A backslash is escaped too, since ParseHeader splits the path at each one: A\B is
        // written A%5CB. A ']' can stay, as only the last character of the line counts as the
        // closing bracket.
        if (c == '%' || c < 0x20 || c == '\\') {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A clean text value: even length, one terminating zero and none inside.
bool IsCleanText(const std::vector<BYTE>& data) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    for (size_t i = 0; i < data.size(); i += 2) {
        bool zero = data[i] == 0 && data[i + 1] == 0;
        // The unit must be zero exactly at the last position: 41 00 00 00 passes, 41 00 lacks the
        // terminator, and 00 00 alone passes as an empty text.
        if (zero != (i + 2 == data.size())) return false;
    }
    return true;
}

std::u16string TextOf(const std::vector<BYTE>& data) {
    std::u16string text;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

// Tries the readable forms first and falls back to bytes. Unclean text and a REG_DWORD that is not
// four bytes long end up in the hex(type) form, so a REG_DWORD of 01 00 gives hex(4):01,00.
std::string FormatValue(const Value& value) {
    std::string line = value.name.empty() ? "@" : QuoteText(value.name);
    line += "=";
    char buffer[32];
    if (value.type == REG_SZ && IsCleanText(value.data))
        return line + QuoteText(TextOf(value.data));
    if (value.type == REG_DWORD && value.data.size() == 4) {
        // The low byte comes first, so 0a 00 00 00 is written as 0000000a. The top byte is widened
        // before the shift because 0x80 or more would not fit a signed int.
        DWORD number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                       (static_cast<DWORD>(value.data[3]) << 24);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(number));
        return line + buffer;
    }
    if (value.type == REG_BINARY) {
        line += "hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
        line += buffer;
    }
    for (size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", value.data[i]);
        line += buffer;
    }
    return line;
}

// Writes what lies below the given key, depth first, but no line for the key itself; path is its
// header path, already escaped.
void FormatKey(const Key& key, const std::string& path, std::string& out) {
    for (const auto& [folded, child] : key.children) {
        std::string childPath = path + "\\" + EscapeKeyName(child->name);
        out += "[" + childPath + "]\n";
        // Values must come before the recursion, because a value line belongs to the last header
        // above it.
        for (const Value& value : child->values) out += FormatValue(value) + "\n";
        FormatKey(*child, childPath, out);
    }
}

// --- Parsing.  Every error names its line.
struct Parser {
    std::string_view line;
    // Never passes line.size(), so substr(at) cannot throw. A failed read may leave it moved, and
    // callers then give up the line.
    size_t at = 0;

    bool Eat(char c) {
        if (at < line.size() && line[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool EatWord(std::string_view word) {
        if (line.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Leaves the cursor just behind the closing quote. Escapes are gathered as bytes and converted
    // from UTF-8 only at the end, so \xc3\xa9 yields one character. An unknown escape or a missing
    // closing quote fails.
    bool Quoted(std::u16string& text) {
        if (!Eat('"')) return false;
        std::string bytes;
        while (at < line.size() && line[at] != '"') {
            char c = line[at++];
            if (c != '\\') {
                bytes += c;
                continue;
            }
            if (at >= line.size()) return false;
            char escape = line[at++];
            switch (escape) {
                case '"':
                    bytes += '"';
                    break;
                case '\\':
                    bytes += '\\';
                    break;
                case 'n':
                    bytes += '\n';
                    break;
                case 'r':
                    bytes += '\r';
                    break;
                case 't':
                    bytes += '\t';
                    break;
                case 'x': {
                    if (at + 2 > line.size()) return false;
                    int high = HexDigit(line[at]), low = HexDigit(line[at + 1]);
                    if (high < 0 || low < 0) return false;
                    bytes += static_cast<char>(high * 16 + low);
                    at += 2;
                    break;
                }
                default:
                    return false;
            }
        }
        if (!Eat('"')) return false;
        text = Utf16FromUtf8(bytes);
        return true;
    }
    // Reads one to maxDigits digits and leaves further ones unread; eight just fill a DWORD. With
    // nine digits after "dword:", the caller notices that the line is not used up.
    bool HexNumber(DWORD& number, size_t maxDigits) {
        size_t start = at;
        number = 0;
        while (at < line.size() && at - start < maxDigits && HexDigit(line[at]) >= 0)
            number = number * 16 + HexDigit(line[at++]);
        return at > start;
    }
    // Appends the rest of the line to data. An empty rest is valid and means no bytes, while a
    // trailing comma fails because two digits must follow it.
    bool Bytes(std::vector<BYTE>& data) {
        if (at == line.size()) return true;
        do {
            if (at + 2 > line.size()) return false;
            int high = HexDigit(line[at]), low = HexDigit(line[at + 1]);
            if (high < 0 || low < 0) return false;
            data.push_back(static_cast<BYTE>(high * 16 + low));
            at += 2;
        } while (Eat(','));
        return at == line.size();
    }
};

// Reads the forms FormatValue writes. The value must arrive empty since bytes are appended, and it
// may be half filled on failure; ParseTree then drops it.
bool ParseValue(std::string_view line, Value& value) {
    Parser parser{line};
    if (!parser.Eat('@') && !parser.Quoted(value.name)) return false;
    if (!parser.Eat('=')) return false;
    if (line.substr(parser.at, 1) == "\"") {
        std::u16string text;
        if (!parser.Quoted(text) || parser.at != line.size()) return false;
        // The terminator is added below, so a zero from \x00 would break the one-zero rule of
        // IsCleanText.
        if (text.find(u'\0') != std::u16string::npos) return false;
        value.type = REG_SZ;
        for (char16_t c : text) {
            value.data.push_back(static_cast<BYTE>(c & 0xFF));
            value.data.push_back(static_cast<BYTE>(c >> 8));
        }
        value.data.push_back(0);
        value.data.push_back(0);
        return true;
    }
    if (parser.EatWord("dword:")) {
        DWORD number;
        if (!parser.HexNumber(number, 8) || parser.at != line.size()) return false;
        value.type = REG_DWORD;
        for (int shift = 0; shift < 32; shift += 8)
            value.data.push_back(static_cast<BYTE>(number >> shift));
        return true;
    }
    if (parser.EatWord("hex:")) {
        value.type = REG_BINARY;
        return parser.Bytes(value.data);
    }
    if (parser.EatWord("hex(")) {
        // The number in brackets is hexadecimal and becomes the type without a check that it is a
        // known one.
        if (!parser.HexNumber(value.type, 8) || !parser.Eat(')') || !parser.Eat(':')) return false;
        return parser.Bytes(value.data);
    }
    return false;
}

bool UnescapeKeyName(std::string_view escaped, std::u16string& name) {
    std::string bytes;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            bytes += escaped[i];
            continue;
        }
        // Both digits must be present: in "%5C" the index i + 2 is the last character and passes,
        // while "%5" fails.
        if (i + 2 >= escaped.size()) return false;
        int high = Parser::HexDigit(escaped[i + 1]), low = Parser::HexDigit(escaped[i + 2]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    name = Utf16FromUtf8(bytes);
    // Refusing empty names also rejects headers with two backslashes in a row or one before the
    // closing bracket.
    return !name.empty();
}

// "[32\HKEY_CURRENT_USER\A\B]" -> the key, created with its parents.
Key* ParseHeader(std::string_view line, Tree& tree) {
    if (line.size() < 2 || line.back() != ']') return nullptr;
    std::string_view path = line.substr(1, line.size() - 2);
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    // View, root and at least one key name are required, so a header cannot name a root itself.
    if (parts.size() < 3) return nullptr;
    int view = parts[0] == kViewNames[0] ? 0 : parts[0] == kViewNames[1] ? 1 : -1;
    int root = parts[1] == kRootNames[0] ? 0 : parts[1] == kRootNames[1] ? 1 : -1;
    if (view < 0 || root < 0) return nullptr;
    Key* key = &tree.roots[view][root];
    for (size_t i = 2; i < parts.size(); ++i) {
        std::u16string name;
        if (!UnescapeKeyName(parts[i], name)) return nullptr;
        // Looked up by folded name, so headers that differ only in case lead to one key, which
        // keeps the spelling it was created with.
        auto& slot = key->children[FoldName(name)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = name;
        }
        key = slot.get();
    }
    return key;
}

}  // namespace

// Children are stored under this folded form, so code that searches or inserts with the raw name
// would miss a key or add a second one.
std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) c = FoldChar(c);
    return folded;
}

Key* Key::Child(std::u16string_view childName) const {
    auto found = children.find(FoldName(childName));
    return found == children.end() ? nullptr : found->second.get();
}

// Compares folded names one by one and returns a pointer into values, or null. An empty name finds
// the default value.
Value* Key::FindValue(std::u16string_view valueName) {
    std::u16string folded = FoldName(valueName);
    for (Value& value : values)
        if (FoldName(value.name) == folded) return &value;
    return nullptr;
}

// Each root starts with a SOFTWARE key, so even an untouched tree is written with four key lines.
Tree::Tree() {
    for (auto& view : roots) {
        for (Key& root : view) {
            auto software = std::make_unique<Key>();
            software->name = u"SOFTWARE";
            root.children[FoldName(software->name)] = std::move(software);
        }
    }
}

std::string FormatTree(const Tree& tree) {
    std::string out = std::string(kHeader) + "\n";
    for (int view = 0; view < 2; ++view)
        for (int root = 0; root < 2; ++root)
            FormatKey(tree.roots[view][root],
                      std::string(kViewNames[view]) + "\\" + kRootNames[root], out);
    return out;
}

// Sets reason only on failure. The tree is built locally, so a bad line halfway through never
// hands the caller a partial tree.
std::optional<Tree> ParseTree(const std::string& text, std::string& reason) {
    Tree tree;
    Key* key = nullptr;
    bool sawHeader = false;
    size_t lineNumber = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the number in reason matches the
        // text.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        auto fail = [&](const char* what) {
            reason = "line " + std::to_string(lineNumber) + ": " + what;
            return std::nullopt;
        };
        if (!sawHeader) {
            if (line != kHeader) return fail("not a settings store (unknown first line)");
            sawHeader = true;
            continue;
        }
        if (line[0] == '[') {
            // Stays valid while more keys are added, since each key is held by its own unique_ptr.
            // Value lines go to this key until the next header.
            key = ParseHeader(line, tree);
            if (!key) return fail("bad key line");
            continue;
        }
        if (!key) return fail("value outside a key");
        Value value;
        if (!ParseValue(line, value)) return fail("bad value line");
        // A repeated name replaces the earlier value in place, so the last line wins, including
        // its spelling of the name.
        if (Value* existing = key->FindValue(value.name))
            *existing = std::move(value);
        else
            key->values.push_back(std::move(value));
    }
    // Also reached when the text holds only blank or comment lines.
    if (!sawHeader) {
        reason = "empty file";
        return std::nullopt;
    }
    return tree;
}

}  // namespace platform::registry
