// Vector3's one operation. Pure arithmetic: touches nothing but the vector.
#include "engine/scene/Vector3.h"

#include <cmath>

Vector3& Vector3::normalize() {
    // Single precision throughout; a zero vector divides by zero and yields non-finite values.
    const float length = std::sqrt(x * x + y * y + z * z);
    const float k = 1.0f / length;
    x *= k;
    y *= k;
    z *= k;
    return *this;
}
