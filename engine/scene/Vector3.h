// A three-component single-precision vector: a point, a direction, a scale or Euler angles.
#pragma once

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // Scales the vector to unit length in place (no test for zero length) and returns it.
    Vector3& normalize();
};
