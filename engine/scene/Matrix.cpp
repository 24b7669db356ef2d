// The 4x4 matrix operations with the program's conventions: row vectors, row-major storage,
// products applied left factor first. Pure arithmetic on stack values; no device call.
#include "engine/scene/Matrix.h"

#include <cmath>
#include <utility>

namespace {

// The degrees-to-radians factor as the projection has always used it.
constexpr float kDegreesToRadians = 0.017453292f;

float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void setRows(Matrix& matrix, const float (&values)[16]) {
    for (int i = 0; i < 16; ++i) {
        matrix[i] = values[i];
    }
}

} // namespace

Matrix::Matrix() {
    setIdentity();
}

void Matrix::setIdentity() {
    setRows(*this, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

void Matrix::setScaling(const Vector3& scale) {
    setRows(*this, {scale.x, 0, 0, 0, 0, scale.y, 0, 0, 0, 0, scale.z, 0, 0, 0, 0, 1});
}

void Matrix::setTranslation(const Vector3& t) {
    setRows(*this, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1});
}

void Matrix::setRotationXYZ(const Vector3& angles) {
    // Rx · Ry · Rz for row vectors: X is applied first.
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    setRows(*this, {cy * cz, cy * sz, -sy, 0,                                   //
                    sx * sy * cz - cx * sz, cx * cz + sx * sy * sz, sx * cy, 0, //
                    cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0, //
                    0, 0, 0, 1});
}

void Matrix::setRotationQuaternion(const Quaternion& q) {
    // The transpose of the usual row-vector form: a point turns by the conjugate of q.
    // The quaternion is taken as it is, so a non-unit one also scales and shears.
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
    const float yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    setRows(*this, {1 - (yy + zz), xy - wz, xz + wy, 0, //
                    xy + wz, 1 - (xx + zz), yz - wx, 0, //
                    xz - wy, yz + wx, 1 - (xx + yy), 0, //
                    0, 0, 0, 1});
}

void Matrix::setPerspectiveFov(float fovDegrees, float aspect, float zNear, float zFar) {
    // Left-handed: view depth zNear maps to 0 and zFar to 1; the field of view is vertical.
    const float h = 1.0f / std::tan(fovDegrees * kDegreesToRadians * 0.5f);
    const float q = zFar / (zFar - zNear);
    setRows(*this, {h * (1.0f / aspect), 0, 0, 0, //
                    0, h, 0, 0,                   //
                    0, 0, q, 1,                   //
                    0, 0, -zNear * q, 0});
}

void Matrix::setLookAt(const Vector3& eye, const Vector3& target) {
    // D looks from the eye to the target; S = D × up (not up × D), so the view's x axis is
    // mirrored against the common left-handed form. U = S × D.
    Vector3 d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    d.normalize();
    Vector3 s{-d.z, 0.0f, d.x};
    s.normalize();
    Vector3 u{s.y * d.z - s.z * d.y, s.z * d.x - s.x * d.z, s.x * d.y - s.y * d.x};
    u.normalize();
    setRows(*this, {s.x, u.x, d.x, 0, //
                    s.y, u.y, d.y, 0, //
                    s.z, u.z, d.z, 0, //
                    -dot(s, eye), -dot(u, eye), -dot(d, eye), 1});
}

Vector3 Matrix::getTranslation() const {
    return {m[3][0], m[3][1], m[3][2]};
}

Matrix Matrix::preMultiply(Matrix a) {
    // Column by column: every element of a column of M is read before any is overwritten.
    for (int j = 0; j < 4; ++j) {
        const float column[4] = {m[0][j], m[1][j], m[2][j], m[3][j]};
        for (int i = 0; i < 4; ++i) {
            m[i][j] = a.m[i][0] * column[0] + a.m[i][1] * column[1] + a.m[i][2] * column[2] +
                      a.m[i][3] * column[3];
        }
    }
    return *this;
}

void Matrix::invert() {
    // Gauss-Jordan elimination with partial pivoting; a singular matrix is not detected and
    // gives infinities or NaNs.
    Matrix r;
    for (int c = 0; c < 4; ++c) {
        float pivot = m[c][c];
        int p = c;
        for (int row = c + 1; row < 4; ++row) {
            if (std::fabs(m[row][c]) > std::fabs(pivot)) { // a tie keeps the earlier row
                pivot = m[row][c];
                p = row;
            }
        }
        if (p != c) {
            for (int j = 0; j < 4; ++j) {
                std::swap(m[c][j], m[p][j]);
                std::swap(r.m[c][j], r.m[p][j]);
            }
        }
        const float k = 1.0f / pivot;
        for (int j = 0; j < 4; ++j) {
            m[c][j] *= k;
            r.m[c][j] *= k;
        }
        for (int row = c + 1; row < 4; ++row) {
            const float f = m[row][c];
            for (int j = 0; j < 4; ++j) {
                m[row][j] -= f * m[c][j];
                r.m[row][j] -= f * r.m[c][j];
            }
        }
    }
    for (int c = 3; c >= 1; --c) {
        for (int row = c - 1; row >= 0; --row) {
            const float f = m[row][c];
            for (int j = 0; j < 4; ++j) {
                m[row][j] -= f * m[c][j];
                r.m[row][j] -= f * r.m[c][j];
            }
        }
    }
    *this = r;
}

Matrix operator*(const Matrix& a, const Matrix& b) {
    Matrix product;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            product.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] +
                              a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return product;
}
