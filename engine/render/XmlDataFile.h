// Reading a data file as an XML document, for the material and scene loaders. Touches the data
// file layer and TinyXML only.
#pragma once

#include <string>

class TiXmlDocument;

// Parses the named data file into the document. Throws "File not found" when no data file has
// that name and "line %i: %s" (TinyXML's error row and description) when it does not parse.
void parseXmlDataFile(const std::string& name, TiXmlDocument& document);
