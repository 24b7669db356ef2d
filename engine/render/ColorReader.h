// The colour element shared by material and scene files: attributes "r", "g", "b" and "a",
// each read like atof and 1.0 when absent. Touches only the parsed XML node and the colour.
#pragma once

#include "engine/scene/Color.h"

class TiXmlNode;

// Replaces all four components from the element's attributes; a missing node, or one that is
// not an element, leaves the colour unchanged.
void readColor(const TiXmlNode* node, Color& colour);
