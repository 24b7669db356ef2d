// The whole file is copied into a zero-terminated text buffer and handed to TinyXML.
#include "engine/render/XmlDataFile.h"

#include "datafile/DataFile.h"

#include <tinyxml.h>

#include <cstdio>
#include <vector>

void parseXmlDataFile(const std::string& name, TiXmlDocument& document) {
    FileData* file = openDataFile(name.c_str());
    if (file == nullptr) {
        throw std::string("File not found");
    }
    std::vector<char> text(static_cast<std::size_t>(file->size) + 1, '\0');
    readDataFile(text.data(), 1, file->size, file);
    closeDataFile(file);

    document.Parse(text.data(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (document.Error()) {
        const char* description = document.ErrorDesc();
        char message[512];
        std::snprintf(message, sizeof message, "line %i: %s", document.ErrorRow(),
                      description != nullptr ? description : "");
        throw std::string(message);
    }
}
