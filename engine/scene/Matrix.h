// A 4×4 single-precision matrix in Direct3D's layout: row-major, row vectors (p' = p · M),
// translation in row 3. It is a D3DMATRIX, so it goes to SetTransform unchanged. In a product
// A · B, A is applied first.
#pragma once

#include "engine/scene/Quaternion.h"
#include "engine/scene/Vector3.h"
#include "platform/d3d9/D3D9.h"

struct Matrix : D3DMATRIX {
    Matrix(); // identity

    void setIdentity();
    void setScaling(const Vector3& scale);
    void setTranslation(const Vector3& translation);
    void setRotationXYZ(const Vector3& angles);
    void setRotationQuaternion(const Quaternion& rotation);
    void setPerspectiveFov(float fovDegrees, float aspect, float zNear, float zFar);
    void setLookAt(const Vector3& eye, const Vector3& target);
    Vector3 getTranslation() const;

    // Replaces this matrix M by A · M and returns a copy of the result. A is taken by value, so
    // the product is right when A is this matrix itself.
    Matrix preMultiply(Matrix a);
    // Gauss-Jordan with partial pivoting, in place; a singular matrix gives non-finite values.
    void invert();

    // Element (row, column) at index 4 · row + column.
    float& operator[](int index) { return m[index / 4][index % 4]; }
    float operator[](int index) const { return m[index / 4][index % 4]; }
};

Matrix operator*(const Matrix& a, const Matrix& b);
