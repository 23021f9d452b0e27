/*
 * Splits a command line into arguments at unquoted spaces and tabs in one pass, with backslashes
 * special only before a quote; ShellExecute uses it for the parameters of programs it runs.
 */
#include "platform/shell/internal/command_line.h"

namespace platform::shell::internal {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::u16string current;
    bool inArgument = false;
    bool quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        const char16_t c = line[i];
        if ((c == u' ' || c == u'\t') && !quoted) {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        // Set even for a quote that adds no text, so "" yields an empty argument.
        inArgument = true;
        if (c == u'\\') {
            size_t count = 0;
            while (i < line.size() && line[i] == u'\\') ++count, ++i;
            // Three backslashes and a quote give one backslash and a literal quote. After an even
            // count the quote stays unread, and the next round toggles quoting.
            if (i < line.size() && line[i] == u'"') {
                current.append(count / 2, u'\\');
                if (count % 2 == 1) {
                    current += u'"';
                    ++i;
                }
            } else {
                current.append(count, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            // Inside quotes, "" is a literal quote.
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                current += u'"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

}  // namespace platform::shell::internal
