// The pose as a matrix. Pure arithmetic.
#include "engine/scene/Transform.h"

Matrix Transform::toMatrix() const {
    Matrix s, r, t;
    s.setScaling(scale);
    r.setRotationQuaternion(rotation);
    t.setTranslation(position);
    return s * r * t;
}
