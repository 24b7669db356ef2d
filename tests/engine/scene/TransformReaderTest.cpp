// Pose elements read into a Transform: defaults, atof readings, the quaternion's sign, and the
// position keys in file order.
#include "engine/scene/TransformReader.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Each row of the table pairs a small XML text with a check. The loop parses the text, passes its
// root element to readTransform together with a pose filled with marker values, and runs the check
// on the result. A field still holding its marker was not touched, while a 0 or 1 that the XML
// does not state came from a default. The second test uses the same markers for null and comment
// nodes, and also calls the vector and quaternion readers directly.
struct Case {
    const char* what;
    const char* xml; // a node element holding pose children
    std::function<void(const Transform&)> check;
};

// No value here equals a default (0 or 1), so a field that was reset can be told from one that was
// left alone. The key list starts empty.
Transform startingPose() {
    Transform t;
    t.position = {9, 9, 9};
    t.rotation = {0.5f, 0.5f, 0.5f, 0.5f};
    t.scale = {9, 9, 9};
    return t;
}

// The comparison is exact, but -0 equals 0 here, so the sign of a zero has to be checked with
// signbit.
void expectVector(const Vector3& v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// Each expected row is time, x, y, z. The size check comes first because the loop indexes both
// lists; when it fails, only this helper returns and the calling check goes on.
void expectKeys(const Transform& t, const std::vector<std::array<float, 4>>& keys) {
    ASSERT_EQ(t.positionKeys.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        EXPECT_EQ(t.positionKeys[i].time, keys[i][0]);
        expectVector(t.positionKeys[i].position, keys[i][1], keys[i][2], keys[i][3]);
    }
}

TEST(TransformReaderTest, PoseChildren) {
    const Case cases[] = {
        {"no attributes give the defaults", "<n><position/><rotation/><scale/></n>",
         [](const Transform& t) {
             expectVector(t.position, 0, 0, 0);
             expectVector(t.scale, 1, 1, 1);
             EXPECT_EQ(t.rotation.x, 0.0f);
             EXPECT_EQ(t.rotation.y, 0.0f);
             EXPECT_EQ(t.rotation.z, 0.0f);
             // An absent w reads as 1, so a bare rotation element gives the identity.
             EXPECT_EQ(t.rotation.w, 1.0f);
             EXPECT_TRUE(t.positionKeys.empty());
         }},
        {"no pose children leave the transform as it was", "<n><pivot/><!-- position --></n>",
         [](const Transform& t) {
             expectVector(t.position, 9, 9, 9);
             expectVector(t.scale, 9, 9, 9);
             EXPECT_EQ(t.rotation.w, 0.5f);
         }},
        {"a negative w negates the whole quaternion",
         "<n><rotation x=\"0\" y=\"0.6\" z=\"0\" w=\"-0.8\"/></n>",
         [](const Transform& t) {
             EXPECT_EQ(t.rotation.x, 0.0f);
             // Negation turns (0, 0.6, 0, -0.8) into (-0, -0.6, -0, 0.8). Only the sign bit shows
             // that the zero components were negated too.
             EXPECT_TRUE(std::signbit(t.rotation.x));
             EXPECT_EQ(t.rotation.y, -0.6f);
             EXPECT_TRUE(std::signbit(t.rotation.z));
             EXPECT_EQ(t.rotation.w, 0.8f);
         }},
        {"a w of letters reads as 0 and stays", "<n><rotation x=\"0.5\" w=\"abc\"/></n>",
         [](const Transform& t) {
             EXPECT_EQ(t.rotation.x, 0.5f);
             // The attribute is present, so its reading of 0 is used and not the default 1.
             EXPECT_EQ(t.rotation.w, 0.0f);
             EXPECT_FALSE(std::signbit(t.rotation.x));
         }},
        {"a w of negative zero is not negative", "<n><rotation x=\"0.5\" w=\"-0\"/></n>",
         [](const Transform& t) {
             // -0 < 0 is false, so x keeps its sign and w keeps its sign bit.
             EXPECT_EQ(t.rotation.x, 0.5f);
             EXPECT_TRUE(std::signbit(t.rotation.w));
         }},
        {"numbers read like atof", "<n><scale x=\"2.5e1\" y=\" 7x\" z=\"-.5\"/></n>",
         [](const Transform& t) { expectVector(t.scale, 25, 7, -0.5f); }},
        {"absent scale components are 1, position components 0",
         "<n><scale y=\"3\"/><position x=\"2\"/></n>",
         [](const Transform& t) {
             expectVector(t.scale, 1, 3, 1);
             expectVector(t.position, 2, 0, 0);
         }},
        {"keys keep their order, equal and decreasing times included",
         "<n><position x=\"1\"><key time=\"2\" x=\"1\"/><key time=\"1\" y=\"2\"/>"
         "<key time=\"1\" z=\"3\"/></position></n>",
         [](const Transform& t) {
             expectVector(t.position, 1, 0, 0);
             // Keys do not inherit the base position: the second one has x = 0 although the base
             // has x = 1.
             expectKeys(t, {{2, 1, 0, 0}, {1, 0, 2, 0}, {1, 0, 0, 3}});
         }},
        {"keys accumulate over two position children; the second sets the base",
         "<n><position x=\"1\"><k time=\"0\"/></position><position y=\"5\">"
         "<k time=\"3\" x=\"7\"/><k time=\"4\"/></position></n>",
         [](const Transform& t) {
             // The second element lacks x, which goes back to 0 instead of keeping the 1 from the
             // first.
             expectVector(t.position, 0, 5, 0);
             expectKeys(t, {{0, 0, 0, 0}, {3, 7, 0, 0}, {4, 0, 0, 0}});
         }},
        {"comments and text between keys are skipped; any element name is a key",
         "<n><position><a time=\"1\"/><!-- between -->text<b time=\"2\" "
         "x=\"2.5e1\"/></position></n>",
         [](const Transform& t) {
             expectKeys(t, {{1, 0, 0, 0}, {2, 25, 0, 0}});
         }},
        {"a key lacking attributes takes 0 for them", "<n><position><key/></position></n>",
         [](const Transform& t) {
             expectKeys(t, {{0, 0, 0, 0}});
         }},
        {"a later rotation overrides an earlier one",
         "<n><rotation x=\"1\" w=\"0\"/><rotation z=\"0.25\"/></n>",
         [](const Transform& t) {
             EXPECT_EQ(t.rotation.x, 0.0f);
             EXPECT_EQ(t.rotation.z, 0.25f);
             // The later element has no w, so the default 1 replaces the earlier 0.
             EXPECT_EQ(t.rotation.w, 1.0f);
         }},
        {"names are case-sensitive", "<n><Position x=\"1\"/><SCALE x=\"2\"/></n>",
         [](const Transform& t) {
             expectVector(t.position, 9, 9, 9);
             expectVector(t.scale, 9, 9, 9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiXmlDocument document;
        document.Parse(c.xml, nullptr, TIXML_ENCODING_UNKNOWN);
        // A row that does not parse ends the whole test, so the rows after it are not run.
        ASSERT_FALSE(document.Error()) << document.ErrorDesc();
        // A fresh pose for each row, since reading appends to the key list and keys would
        // otherwise carry over.
        Transform transform = startingPose();
        readTransform(document.FirstChildElement(), transform);
        c.check(transform);
    }
}

TEST(TransformReaderTest, MissingOrNonElementNodesChangeNothing) {
    TiXmlDocument document;
    // The comment's text looks like an attribute, yet it must not be read as one.
    document.Parse("<!-- x=\"1\" --><n x=\"1\" y=\"2\" z=\"3\" w=\"-1\"/>", nullptr,
                   TIXML_ENCODING_UNKNOWN);
    const TiXmlNode* comment = document.FirstChild();
    ASSERT_NE(comment, nullptr);
    ASSERT_EQ(comment->ToElement(), nullptr);

    Vector3 v{4, 5, 6};
    readVector3(nullptr, 0.0f, v);
    readVector3(comment, 0.0f, v);
    expectVector(v, 4, 5, 6);
    Quaternion q{1, 2, 3, 4};
    readQuaternion(nullptr, q);
    readQuaternion(comment, q);
    EXPECT_EQ(q.w, 4.0f);
    Transform t = startingPose();
    readTransform(nullptr, t);
    readTransform(comment, t);
    expectVector(t.position, 9, 9, 9);

    // The same reader does write when given an element, which shows that the unchanged values
    // above come from the kind of node.
    readVector3(document.FirstChildElement(), 0.0f, v);
    expectVector(v, 1, 2, 3);
    readQuaternion(document.FirstChildElement(), q);
    // (1, 2, 3, -1) is negated because w is below 0, and it is not scaled to unit length: x
    // becomes exactly -1.
    EXPECT_EQ(q.x, -1.0f);
    EXPECT_EQ(q.w, 1.0f);
}

} // namespace
