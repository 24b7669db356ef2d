// The math value types against hand-computed values: look-at rows, projection values,
// quaternion against Euler rotation, inversion with pivoting, identity products.
#include "engine/scene/Matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace {

using Rows = std::array<float, 16>;

// Element i lands in row i / 4 and column i % 4, so the tables below can be read as four rows of
// four.
Matrix fromRows(const Rows& rows) {
    Matrix result;
    for (int i = 0; i < 16; ++i) {
        result[i] = rows[i];
    }
    return result;
}

// Multiplies p as a row vector with w = 1, so row 3 (elements 12 to 14) adds the translation. The
// resulting w is neither computed nor divided by, which suits rotations, translations and look-at
// matrices but not a perspective projection.
Vector3 transformPoint(const Vector3& p, const Matrix& matrix) {
    return {p.x * matrix[0] + p.y * matrix[4] + p.z * matrix[8] + matrix[12],
            p.x * matrix[1] + p.y * matrix[5] + p.z * matrix[9] + matrix[13],
            p.x * matrix[2] + p.y * matrix[6] + p.z * matrix[10] + matrix[14]};
}

bool allFinite(const Matrix& matrix) {
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(matrix[i])) {
            return false;
        }
    }
    return true;
}

// A tolerance of 0 demands equal values yet still accepts -0 for 0, which an exact comparison of
// bits would not. NaN fails at any tolerance.
void expectRows(const Matrix& actual, const Rows& expected, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        EXPECT_NEAR(actual[i], expected[i], tolerance);
    }
}

// A general, well-conditioned matrix used where the exact values do not matter.
const Rows kGeneral = {2, 1, 0, 3, 0.5f, -1, 4, 0, 1, 0, 1, 2, -3, 2, 0.25f, 1};

// The first column is (0, 0, 0, 5): only a row swap avoids a zero pivot.
const Rows kNeedsPivot = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0};

// Elements 1 to 16 in order, its square and fourth power: a product that reads an element
// after writing it gives other values.
const Rows kOneToSixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The first element is 1*1 + 2*5 + 3*9 + 4*13 = 90. If 90 were stored before the next element was
// computed, that one would become 90*2 + 2*6 + 3*10 + 4*14 = 278 instead of 100.
const Rows kOneToSixteenSquared = {90,  100, 110, 120, 202, 228, 254, 280,
                                   314, 356, 398, 440, 426, 484, 542, 600};
// The square multiplied by itself: 90*90 + 100*202 + 110*314 + 120*426 = 113960. These whole
// numbers stay below 2^24, so floats hold them exactly and the cases can use a tolerance of 0.
const Rows kOneToSixteenToTheFourth = {113960, 129040, 144120, 159200, 263272, 298128,
                                       332984, 367840, 412584, 467216, 521848, 576480,
                                       561896, 636304, 710712, 785120};

Matrix lookAt(Vector3 eye, Vector3 target) {
    Matrix m;
    m.setLookAt(eye, target);
    return m;
}

// invert() changes the matrix in place, so it works on a copy and the constant tables stay intact.
// For kNeedsPivot the lone 5 in row 3, column 0 turns into 0.2 in row 0, column 3.
Matrix inverted(const Rows& rows) {
    Matrix m = fromRows(rows);
    m.invert();
    return m;
}

// The matrix is built by a function rather than stored, so the code under test runs inside the
// loop, where the trace names the case.
struct MatrixCase {
    const char* what;
    std::function<Matrix()> build;
    Rows expected;
    float tolerance;
};

TEST(MatrixTest, ValuesAgainstHandComputedRows) {
    // The rotation lambdas capture this explicitly: a const float that is not constexpr cannot be
    // read inside a lambda without a capture.
    const float kPi = 3.14159265f;
    const MatrixCase cases[] = {
        {"look along +z from the origin: x is mirrored",
         [] {
             return lookAt({0, 0, 0}, {0, 0, 5});
         },
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         0.0f},
        {"look at the origin from z = -10",
         [] {
             // Row 3 holds the eye's offset in view space. The world origin maps to z = 10, its
             // distance in front of the eye.
             return lookAt({0, 0, -10}, {0, 0, 0});
         },
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1},
         0.0f},
        {"look along +x from (0, 0, 0)",
         [] {
             // World +x becomes view +z and world +z becomes view +x, so (3, 0, 0) is seen at (0,
             // 0, 3).
             return lookAt({0, 0, 0}, {3, 0, 0});
         },
         {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
         1e-7f},
        {"perspective 60 degrees, 4:3, 1 to 2000",
         [] {
             Matrix m;
             // Element 5 is cot(30°) = 1.7320508 and element 0 is that divided by the aspect.
             // Element 10 is 2000 / 1999, and element 11 copies z into w. Depth therefore runs
             // from 0 to 1: z = 1 gives 1.0005 - 1.0005 = 0, and z = 2000 gives 2000 / 2000 = 1.
             m.setPerspectiveFov(60.0f, 1.3333334f, 1.0f, 2000.0f);
             return m;
         },
         {1.2990382f, 0, 0, 0, 0, 1.7320509f, 0, 0, 0, 0, 1.0005002f, 1, 0, 0, -1.0005002f, 0},
         1e-6f},
        {"scaling",
         [] {
             Matrix m = fromRows(kGeneral); // every element is overwritten
             m.setScaling({2, 3, 4});
             return m;
         },
         {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1},
         0.0f},
        {"translation sits in row 3",
         [] {
             // Starting from a matrix full of other values shows up an element that the setter
             // leaves untouched.
             Matrix m = fromRows(kGeneral);
             m.setTranslation({5, 6, 7});
             return m;
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1},
         0.0f},
        {"scale first, then translate",
         [] {
             Matrix s, t;
             s.setScaling({2, 2, 2});
             t.setTranslation({1, 2, 3});
             // With row vectors the left factor acts first: (1, 1, 1) is scaled to (2, 2, 2), then
             // moved to (3, 4, 5). In the opposite order row 3 would read 2, 4, 6.
             return s * t;
         },
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1},
         0.0f},
        {"preMultiply puts its argument first",
         [] {
             Matrix m, a;
             m.setTranslation({1, 2, 3});
             a.setScaling({2, 2, 2});
             return m.preMultiply(a); // a · m: the translation is not scaled
         },
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1},
         0.0f},
        {"general matrix times identity", [] { return fromRows(kGeneral) * Matrix(); }, kGeneral,
         0.0f},
        {"identity times general matrix", [] { return Matrix() * fromRows(kGeneral); }, kGeneral,
         0.0f},
        {"preMultiply by the matrix itself gives its square",
         [] {
             Matrix m = fromRows(kOneToSixteen);
             // The argument is the matrix being written, so its old elements must still be
             // available after the first result is stored.
             return m.preMultiply(m);
         },
         kOneToSixteenSquared, 0.0f},
        {"preMultiply returns the new value, which the matrix keeps",
         [] {
             Matrix m = fromRows(kOneToSixteen);
             // The result is copied into a separate matrix, so the product below checks both the
             // return value and the matrix left behind. Had the old value been returned, the
             // product would be the third power.
             const Matrix returned = m.preMultiply(m);
             return returned * m; // M^4 only if both hold M^2
         },
         kOneToSixteenToTheFourth, 0.0f},
        {"product of a matrix with itself",
         [] {
             const Matrix m = fromRows(kOneToSixteen);
             return m * m;
         },
         kOneToSixteenSquared, 0.0f},
        {"preMultiply by the identity returns the same values",
         [] {
             Matrix m = fromRows(kGeneral);
             return m.preMultiply(Matrix());
         },
         kGeneral, 0.0f},
        {"inverse of a matrix needing a row swap",
         [] { return inverted(kNeedsPivot); },
         {0, 0, 0, 0.2f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
         0.0f},
        {"general matrix times its inverse is the identity",
         [] { return fromRows(kGeneral) * inverted(kGeneral); },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         1e-5f},
        {"inverse of a translation",
         [] {
             Matrix m;
             m.setTranslation({1, -2, 3});
             m.invert();
             return m;
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, -3, 1},
         0.0f},
        {"rotation about z by a quarter turn",
         [kPi] {
             Matrix m;
             // Row 0 of the expected matrix is where (1, 0, 0) goes: to (0, 1, 0), a turn from x
             // towards y.
             m.setRotationXYZ({0, 0, kPi / 2});
             return m;
         },
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         1e-7f},
        {"quaternion rotation about z by a quarter turn (the opposite turn)",
         [kPi] {
             Matrix m;
             // A quaternion holds the sine and cosine of half the angle, so a quarter turn (kPi /
             // 2) uses kPi / 4. The members are in the order x, y, z, w. Here (1, 0, 0) goes to
             // (0, -1, 0).
             m.setRotationQuaternion({0, 0, std::sin(kPi / 4), std::cos(kPi / 4)});
             return m;
         },
         {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         1e-6f},
        {"quaternion (1, 0, 0, 0): a half turn about x",
         [] {
             Matrix m;
             // Half of a half turn is 90 degrees, whose sine is 1 and cosine 0, hence x = 1 and w
             // = 0. The turn negates y and z and leaves x alone.
             m.setRotationQuaternion({1, 0, 0, 0});
             return m;
         },
         {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1},
         0.0f},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectRows(c.build(), c.expected, c.tolerance);
    }
}

// The contract for callers is that these inputs raise no error, so anyone who may pass them has to
// test the result. An exception would fail the test as well.
TEST(MatrixTest, DegenerateInputsGiveNonFiniteValuesWithoutError) {
    struct Case {
        const char* what;
        std::function<Matrix()> build;
    };
    const Case cases[] = {
        {"target straight above the eye",
         [] {
             return lookAt({0, 0, 0}, {0, 4, 0});
         }},
        {"target straight below the eye",
         [] {
             return lookAt({1, 1, 1}, {1, -3, 1});
         }},
        {"eye equal to target",
         [] {
             return lookAt({2, 2, 2}, {2, 2, 2});
         }},
        {"singular matrix inverted",
         [] {
             // The second row is twice the first, so elimination turns it into zeros and no row
             // swap can supply a pivot for it.
             return inverted({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One infinite or NaN element is enough; which elements are affected is left open.
        EXPECT_FALSE(allFinite(c.build()));
    }
}

TEST(MatrixTest, EulerRotationAppliesXThenYThenZ) {
    // Three different non-zero angles make the order matter, since rotations about different axes
    // do not generally commute. The product rx * ry * rz applies rx first to a row vector.
    const Vector3 angles{0.3f, -1.1f, 2.0f};
    Matrix rx, ry, rz, xyz;
    rx.setRotationXYZ({angles.x, 0, 0});
    ry.setRotationXYZ({0, angles.y, 0});
    rz.setRotationXYZ({0, 0, angles.z});
    xyz.setRotationXYZ(angles);
    const Matrix product = rx * ry * rz;
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(xyz[i], product[i], 1e-6f) << "element " << i;
    }
}

TEST(MatrixTest, QuaternionTurnsTheOtherWayToEulerAngles) {
    // An angle that is not a multiple of a half turn keeps sin(t) away from 0. The two results
    // share x = 0.765 and differ in the sign of y, -0.644 against 0.644.
    const float t = 0.7f;
    Matrix quaternion, euler;
    quaternion.setRotationQuaternion({0, 0, std::sin(t / 2), std::cos(t / 2)});
    euler.setRotationXYZ({0, 0, t});
    const Vector3 q = transformPoint({1, 0, 0}, quaternion);
    const Vector3 e = transformPoint({1, 0, 0}, euler);
    EXPECT_NEAR(q.x, std::cos(t), 1e-6f);
    EXPECT_NEAR(q.y, -std::sin(t), 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    EXPECT_NEAR(e.x, std::cos(t), 1e-6f);
    EXPECT_NEAR(e.y, std::sin(t), 1e-6f);
    EXPECT_NEAR(e.z, 0.0f, 1e-6f);
}

TEST(MatrixTest, LookAtPutsTheTargetOnThePositiveZAxis) {
    const Vector3 eye{3, 1, -2}, target{-4, 2, 6};
    const Vector3 seen = transformPoint(target, lookAt(eye, target));
    // The target minus the eye is (-7, 1, 8), so the distance is the root of 49 + 1 + 64 = 114,
    // about 10.68. A rigid view transform keeps that length and puts it wholly on z.
    const float distance = std::sqrt(49.0f + 1.0f + 64.0f);
    EXPECT_NEAR(seen.x, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.z, distance, 1e-5f);
}

TEST(MatrixTest, IndexOperatorIsRowMajor) {
    Matrix m;
    m.m[2][3] = 42.0f;
    // Row 2, column 3 is element 11. Likewise element 13 below is row 3, column 1, which is the y
    // of the translation.
    EXPECT_EQ(m[4 * 2 + 3], 42.0f);
    m[13] = 7.0f;
    EXPECT_EQ(m.getTranslation().y, 7.0f);
}

TEST(Vector3Test, NormalizeScalesToUnitLengthAndChains) {
    // A 3-4-5 triangle: the length is 5, giving 0.6 and -0.8. The call must return the vector
    // itself, not a copy, so that chained calls act on the same object.
    Vector3 v{3, 0, -4};
    Vector3& returned = v.normalize();
    EXPECT_EQ(&returned, &v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, -0.8f);

    Vector3 zero;
    // A zero vector has no direction, and dividing by its length of 0 gives NaN. Callers that may
    // hold a zero vector have to check before normalizing.
    zero.normalize();
    EXPECT_FALSE(std::isfinite(zero.x));
    EXPECT_FALSE(std::isfinite(zero.y));
    EXPECT_FALSE(std::isfinite(zero.z));
}

} // namespace
