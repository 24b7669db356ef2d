// The whole file is copied into a zero-terminated text buffer and handed to TinyXML.
//
// TinyXML parses (and later frees) nested elements recursively, so a small file of a few
// hundred thousand bytes of opening tags would overflow the stack. The text's nesting depth is
// therefore measured first, and a document nested deeper than any material or scene needs is
// rejected in the parser's own "line %i: %s" form.
#include "engine/render/XmlDataFile.h"

#include "datafile/DataFile.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Far deeper than any material or scene file, far shallower than the stack allows.
constexpr int kMaxNesting = 256;

[[noreturn]] void failAt(int row, const char* description) {
    char message[512];
    std::snprintf(message, sizeof message, "line %i: %s", row,
                  description != nullptr ? description : "");
    throw std::string(message);
}

// Skips from `at` past the first occurrence of `end`, counting line breaks; the text's end when
// there is none.
const char* skipPast(const char* at, const char* end, int& row) {
    const std::size_t length = std::strlen(end);
    for (; *at != '\0'; ++at) {
        if (std::strncmp(at, end, length) == 0) {
            return at + length;
        }
        row += *at == '\n';
    }
    return at;
}

// Throws when elements nest deeper than kMaxNesting. Counts every start tag that is not closed
// in itself and every end tag; comments, declarations, CDATA and quoted attribute values are
// skipped, so the count never falls short of the depth TinyXML would reach.
void checkNesting(const char* text) {
    int depth = 0;
    int row = 1;
    for (const char* at = text; *at != '\0';) {
        if (*at == '\n') {
            ++row;
        }
        if (*at != '<') {
            ++at;
            continue;
        }
        if (std::strncmp(at, "<!--", 4) == 0) {
            at = skipPast(at + 4, "-->", row);
        } else if (std::strncmp(at, "<![CDATA[", 9) == 0) {
            at = skipPast(at + 9, "]]>", row);
        } else if (at[1] == '!' || at[1] == '?') {
            at = skipPast(at + 2, ">", row);
        } else if (at[1] == '/') {
            depth = depth > 0 ? depth - 1 : 0; // a stray end tag must not hide later nesting
            at = skipPast(at + 2, ">", row);
        } else {
            const int tagRow = row;
            char quote = '\0';
            char previous = '\0';
            ++at;
            for (; *at != '\0'; ++at) {
                row += *at == '\n';
                if (quote != '\0') {
                    quote = *at == quote ? '\0' : quote;
                } else if (*at == '"' || *at == '\'') {
                    quote = *at;
                } else if (*at == '>') {
                    break;
                }
                previous = *at;
            }
            if (*at == '>') {
                ++at;
            }
            if (previous != '/' && ++depth > kMaxNesting) {
                failAt(tagRow, "Elements nested too deeply.");
            }
        }
    }
}

} // namespace

void parseXmlDataFile(const std::string& name, TiXmlDocument& document) {
    FileData* file = openDataFile(name.c_str());
    if (file == nullptr) {
        throw std::string("File not found");
    }
    std::vector<char> text(static_cast<std::size_t>(file->size) + 1, '\0');
    readDataFile(text.data(), 1, file->size, file);
    closeDataFile(file);

    checkNesting(text.data());
    document.Parse(text.data(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (document.Error()) {
        failAt(document.ErrorRow(), document.ErrorDesc());
    }
}
