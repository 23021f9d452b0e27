// The registry's data: one key tree per (view, root), and its text form.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/registry.h"

namespace platform::registry {

// Names compare without case (ASCII and Latin-1 letters), as on Windows.
std::u16string FoldName(std::u16string_view name);

struct Value {
    std::u16string name;  // empty: the default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Key>> children;  // by folded name
    std::vector<Value> values;                                // in the order first set

    Key* Child(std::u16string_view childName) const;
    Value* FindValue(std::u16string_view valueName);
};

enum class View { Bits32 = 0, Bits64 = 1 };
enum class Root { CurrentUser = 0, LocalMachine = 1 };

struct Tree {
    Tree();           // a fresh store: "SOFTWARE" under every root of every view
    Key roots[2][2];  // [view][root]
    Key& RootKey(View view, Root root) {
        return roots[static_cast<int>(view)][static_cast<int>(root)];
    }
};

// Text form: see store_text.cpp.  Parse returns nullopt and a reason for a
// damaged text.
std::string FormatTree(const Tree& tree);
std::optional<Tree> ParseTree(const std::string& text, std::string& reason);

}  // namespace platform::registry
