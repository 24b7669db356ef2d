// Readers of a node's pose elements in a scene file: vectors, quaternions, and a node's
// "position" (with its keys), "rotation" and "scale" children. Numbers read like atof; absent
// attributes take their defaults. Touches only the parsed XML and the destination.
#pragma once

#include "engine/scene/Quaternion.h"
#include "engine/scene/Transform.h"
#include "engine/scene/Vector3.h"

class TiXmlNode;

// destination = ("x", "y", "z"), each absent attribute `fallback`; nothing for a missing node
// or one that is not an element.
void readVector3(const TiXmlNode* node, float fallback, Vector3& destination);

// destination = ("x", "y", "z", "w"), absent 0, 0, 0 and 1; negated as a whole when w < 0.
void readQuaternion(const TiXmlNode* node, Quaternion& destination);

// Reads the element's "position" (and its key children), "rotation" and "scale" children into
// the transform; other children are left to the caller.
void readTransform(const TiXmlNode* node, Transform& destination);
