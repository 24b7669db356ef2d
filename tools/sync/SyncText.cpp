// Parsing and printing the text form of sync keys.
#include "tools/sync/SyncText.h"

#include <charconv>
#include <map>
#include <vector>

namespace {

constexpr char kComment = '#';
constexpr std::size_t kFieldsPerKey = 3; // row, value, interpolate

// The carriage return counts as blank so that lines ending in CR LF parse too; the newline is
// absent because lines are already cut at it.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) {
            ++i;
        }
        // Blanks at the end of a line leave an empty run here, which must not count as a field.
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

// The whole field must be the number: "12x" stops before the end and 2147483648 is out of range,
// so both fail. from_chars also takes no leading plus sign. After a failure the value may already
// have been changed, as "12x" stores 12.
bool parseInt32(const std::string& field, std::int32_t& value) {
    const char* first = field.data();
    const char* last = field.data() + field.size();
    const auto [end, status] = std::from_chars(first, last, value);
    return status == std::errc() && end == last;
}

// A field as it is shown in a message: quoted, and cut short when it is long.
std::string shown(const std::string& field) {
    constexpr std::size_t kShownMax = 32;
    if (field.size() <= kShownMax) {
        return "\"" + field + "\"";
    }
    return "\"" + field.substr(0, kShownMax) + "...\"";
}

// Gives false so that the parser can fill the error and return in one statement.
bool fail(SyncTextError& error, std::size_t line, std::string reason) {
    error.line = line;
    error.reason = std::move(reason);
    return false;
}

} // namespace

// Works line by line and stops at the first bad one. Keys go straight into the caller's map as
// they are read, so every failing return has to clear it first.
bool parseSyncText(const std::string& text, SyncKeyMap& keys, SyncTextError& error) {
    keys.clear();
    // Remembers where each row was first given, so that a duplicate can be reported with both line
    // numbers.
    std::map<std::int32_t, std::size_t> lineOfRow;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++lineNumber;
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        // Without a final newline this lands one past the text's size, which ends the loop. A text
        // that does end in a newline yields no extra empty line.
        start = end + 1;
        // The comment goes before the split, so "4 10 1 # hit" still has three fields and a line
        // with only a comment has none.
        const std::size_t comment = line.find(kComment);
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        const std::vector<std::string> fields = fieldsOf(line);
        if (fields.empty()) {
            continue;
        }
        if (fields.size() != kFieldsPerKey) {
            keys.clear();
            return fail(error, lineNumber,
                        "expected \"row value interpolate\", found " +
                            std::to_string(fields.size()) + " field" +
                            (fields.size() == 1 ? "" : "s"));
        }
        SyncKey key;
        if (!parseInt32(fields[0], key.row)) {
            keys.clear();
            return fail(error, lineNumber, "row is not a 32-bit integer: " + shown(fields[0]));
        }
        if (!parseInt32(fields[1], key.value)) {
            keys.clear();
            return fail(error, lineNumber, "value is not a 32-bit integer: " + shown(fields[1]));
        }
        if (fields[2] != "0" && fields[2] != "1") {
            keys.clear();
            return fail(error, lineNumber, "interpolate is not 0 or 1: " + shown(fields[2]));
        }
        key.interpolate = fields[2] == "1";
        // emplace leaves an existing entry alone, so on a repeated row the iterator still points
        // at the earlier line's number.
        const auto [first, added] = lineOfRow.emplace(key.row, lineNumber);
        if (!added) {
            keys.clear();
            return fail(error, lineNumber,
                        "row " + std::to_string(key.row) + " already has a key on line " +
                            std::to_string(first->second));
        }
        keys.emplace(key.row, key);
    }
    return true;
}

// Prints the map's own key as the row, which parseSyncText keeps equal to the row inside the key.
// Row 4 with value 10 and interpolation on gives "4 10 1".
std::string formatSyncText(const SyncKeyMap& keys) {
    std::string text;
    for (const auto& [row, key] : keys) {
        text += std::to_string(row) + ' ' + std::to_string(key.value) + ' ' +
                (key.interpolate ? '1' : '0') + '\n';
    }
    return text;
}
