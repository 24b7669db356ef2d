// Scene nodes: local and world matrices through parents, look-at cameras (including targets
// that lead back to the camera), and the transforms a camera sets on the device.
#include "engine/resources/GlobalDevice.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/LookAtCamera.h"
#include "tests/support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using engine::Camera;
using engine::Entity;
using engine::LookAtCamera;
using Rows = std::array<float, 16>;

const Rows kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// D3DMATRIX is indexed by row and column, so i / 4 and i % 4 turn the flat index of the expected
// list into that form. Both Matrix results and transforms recorded by the device can be passed.
void expectRows(const D3DMATRIX& actual, const Rows& expected, float tolerance = 1e-6f) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i / 4][i % 4], expected[i], tolerance) << "element " << i;
    }
}

// Compares without a tolerance, for matrices that should come from the same computation. A NaN
// element fails even if both sides have it, because NaN is not equal to itself.
void expectSame(const D3DMATRIX& a, const D3DMATRIX& b) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(a.m[i / 4][i % 4], b.m[i / 4][i % 4]) << "element " << i;
    }
}

bool allFinite(const D3DMATRIX& matrix) {
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(matrix.m[i / 4][i % 4])) {
            return false;
        }
    }
    return true;
}

// Returns a camera made with new, which the caller must own; the tests put it into a unique_ptr. A
// null target means looking at the world origin.
LookAtCamera* makeCamera(Vector3 position, Entity* target, Entity* parent = nullptr) {
    auto* camera = new LookAtCamera(parent, 60.0f, 1.3333334f, 1.0f, 2000.0f, target);
    camera->transform.position = position;
    return camera;
}

TEST(EntityTest, WorldMatricesThroughParents) {
    Entity root(nullptr);
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_TRUE(root.name.empty());
    expectRows(root.getLocalMatrix(), kIdentity, 0.0f);
    expectRows(root.getWorldMatrix(), kIdentity, 0.0f);

    Entity parent(nullptr);
    parent.transform.scale = {2, 2, 2};
    Entity child(&parent);
    child.transform.position = {1, 2, 3};
    // The child's (1, 2, 3) goes through its parent's scale of 2 and comes out at (2, 4, 6).
    const Matrix world = child.getWorldMatrix();
    EXPECT_EQ(world.getTranslation().x, 2.0f);
    EXPECT_EQ(world.getTranslation().y, 4.0f);
    EXPECT_EQ(world.getTranslation().z, 6.0f);

    // The local matrix is scale, then rotation, then translation.
    Entity posed(nullptr);
    posed.transform.scale = {2, 1, 1};
    // 0.7853982 is a quarter of pi, half of the quarter turn meant here.
    posed.transform.rotation = {0, 0, std::sin(0.7853982f), std::cos(0.7853982f)};
    posed.transform.position = {10, 0, 0};
    // (1, 0, 0) -> scaled (2, 0, 0) -> turned a quarter clockwise (0, -2, 0) -> moved.
    const Matrix local = posed.getLocalMatrix();
    // Row 0 plus row 3 is the image of (1, 0, 0). Had the rotation come before the scale, the x
    // scale would have missed the turned vector and y would be -1 instead of -2.
    EXPECT_NEAR(local[0] + local[12], 10.0f, 1e-5f);
    EXPECT_NEAR(local[1] + local[13], -2.0f, 1e-5f);

    // Three levels: each parent's matrix follows the child's.
    Entity grandparent(nullptr);
    grandparent.transform.position = {100, 0, 0};
    Entity middle(&grandparent);
    middle.transform.scale = {3, 3, 3};
    Entity leaf(&middle);
    leaf.transform.position = {1, 1, 1};
    // The leaf's (1, 1, 1) is scaled to (3, 3, 3) by the middle node and then moved by 100.
    // Applying the grandparent first would give x = 101 * 3 = 303.
    expectRows(leaf.getWorldMatrix(), {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 103, 3, 3, 1});
}

TEST(EntityTest, PositionKeysNeverChangeTheMatrices) {
    Entity parent(nullptr);
    parent.transform.position = {1, 2, 3};
    Entity node(&parent);
    node.transform.position = {4, 5, 6};
    const Matrix before = node.getWorldMatrix();
    // Keys go on both the node and its parent, with positions far from the static ones, so a key
    // used at either level would visibly move the result.
    node.transform.positionKeys.push_back({1.0f, {100, 100, 100}});
    parent.transform.positionKeys.push_back({0.0f, {-50, 0, 0}});
    expectSame(node.getWorldMatrix(), before);
    expectSame(node.getLocalMatrix(), node.transform.toMatrix());
}

TEST(LookAtCameraTest, LooksAtItsTargetOrTheOrigin) {
    std::unique_ptr<LookAtCamera> free(makeCamera({0, 0, -10}, nullptr));
    expectRows(free->getLocalMatrix(), {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});

    Entity parent(nullptr);
    parent.transform.position = {0, 0, 20};
    Entity target(&parent);
    target.transform.position = {0, 0, 10};
    std::unique_ptr<LookAtCamera> aimed(makeCamera({0, 0, 0}, &target));
    // The target's world position (0, 0, 30) lies on the view's +z axis.
    const Matrix view = aimed->getLocalMatrix();
    expectRows(view, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    // A node under a look-at camera takes the camera's look-at matrix as its parent's.
    Entity rider(aimed.get());
    expectSame(rider.getWorldMatrix(), view);
}

TEST(LookAtCameraTest, TargetsLeadingBackToTheCameraCountAsNoTarget) {
    Matrix towardsOrigin;
    // The cameras in these cases share one position, so a single matrix describes what each must
    // fall back to.
    towardsOrigin.setLookAt({3, 4, -5}, {0, 0, 0});

    struct Case {
        const char* what;
        int cameras;
        // Sets the targets once the cameras exist, as a ring cannot be described at construction.
        // The second argument is an empty slot for a case that needs a further node.
        std::function<void(std::vector<LookAtCamera*>&, std::unique_ptr<Entity>&)> wire;
    };
    const Case cases[] = {
        {"a camera targeting itself", 1, [](auto& c, auto&) { c[0]->target = c[0]; }},
        {"two cameras targeting each other", 2,
         [](auto& c, auto&) {
             c[0]->target = c[1];
             c[1]->target = c[0];
         }},
        {"a ring of three", 3,
         [](auto& c, auto&) {
             c[0]->target = c[1];
             c[1]->target = c[2];
             c[2]->target = c[0];
         }},
        {"a camera targeting a node under itself", 1,
         [](auto& c, auto& extra) {
             // The node's world matrix needs its parent camera's matrix, which in turn would need
             // the node's position. Following that would never end, so the link through the parent
             // counts as leading back too.
             extra = std::make_unique<Entity>(c[0]);
             extra->transform.position = {1, 1, 1};
             c[0]->target = extra.get();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ownership lies in this vector, while the raw pointers serve the wiring. extra is
        // declared later and so destroyed first, before the camera that is its parent.
        std::vector<std::unique_ptr<LookAtCamera>> owned;
        std::vector<LookAtCamera*> cameras;
        std::unique_ptr<Entity> extra;
        for (int i = 0; i < c.cameras; ++i) {
            owned.emplace_back(makeCamera({3, 4, -5}, nullptr));
            cameras.push_back(owned.back().get());
        }
        c.wire(cameras, extra);
        for (LookAtCamera* camera : cameras) {
            const Matrix view = camera->getWorldMatrix();
            EXPECT_TRUE(allFinite(view));
            expectSame(view, towardsOrigin);
        }
    }
}

TEST(LookAtCameraTest, CameraOutsideARingStillSeesItsTarget) {
    std::unique_ptr<LookAtCamera> a(makeCamera({1, 0, 0}, nullptr));
    std::unique_ptr<LookAtCamera> b(makeCamera({0, 0, 7}, nullptr));
    // From the watcher the targets run b, a, b, a and never return to the watcher. A check that
    // stopped just on meeting its own camera would loop forever here.
    a->target = b.get();
    b->target = a.get();
    std::unique_ptr<LookAtCamera> watcher(makeCamera({0, 0, -3}, b.get()));
    const Matrix view = watcher->getLocalMatrix();
    EXPECT_TRUE(allFinite(view));
    Matrix expected;
    // The target point is taken from b's world matrix, which for a look-at camera is its look-at
    // matrix and not one made from its position member.
    expected.setLookAt({0, 0, -3}, b->getWorldMatrix().getTranslation());
    expectSame(view, expected);
}

// apply() takes no device argument and reaches it through g_device, so the fixture points that
// global at its own recording device and puts the former value back. TearDown runs before the
// members are destroyed, so the global does not keep a dangling pointer.
class CameraApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_device;
        g_device = &device;
    }
    void TearDown() override { g_device = saved; }

    enginetest::RecordingDevice device;
    IDirect3DDevice9* saved = nullptr;
};

TEST_F(CameraApplyTest, PlainCameraSetsProjectionAndInverseView) {
    Camera atOrigin(nullptr, 60.0f, 1.3333334f, 1.0f, 2000.0f);
    atOrigin.apply();
    expectRows(device.transforms[D3DTS_VIEW], kIdentity, 0.0f);
    expectRows(device.transforms[D3DTS_PROJECTION], {1.2990382f, 0, 0, 0, 0, 1.7320509f, 0, 0, 0, 0,
                                                     1.0005002f, 1, 0, 0, -1.0005002f, 0});

    Entity parent(nullptr);
    parent.transform.position = {0, 10, 0};
    Camera moved(&parent, 45.0f, 2.0f, 0.5f, 100.0f);
    moved.transform.position = {1, 2, 3};
    moved.apply();
    // The camera stands at (1, 2 + 10, 3) = (1, 12, 3) in the world. The view matrix is the
    // inverse of its world matrix, hence the negated translation.
    expectRows(device.transforms[D3DTS_VIEW], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -12, -3, 1});
}

TEST_F(CameraApplyTest, AspectMemberIsIgnored) {
    Camera wide(nullptr, 50.0f, 2.0f, 2.0f, 500.0f);
    wide.apply();
    // A copy is needed because the second apply() overwrites the recorded projection.
    const D3DMATRIX fromWide = device.transforms[D3DTS_PROJECTION];
    Camera standard(nullptr, 50.0f, 1.3333334f, 2.0f, 500.0f);
    standard.apply();
    expectSame(fromWide, device.transforms[D3DTS_PROJECTION]);

    std::unique_ptr<LookAtCamera> lookAt(makeCamera({0, 0, -1}, nullptr));
    // Changing the aspect after construction has no effect either: the projection stays that of
    // 1.3333334, exactly.
    lookAt->aspect = 0.25f;
    lookAt->apply();
    Matrix expected;
    expected.setPerspectiveFov(60.0f, 1.3333334f, 1.0f, 2000.0f);
    expectSame(device.transforms[D3DTS_PROJECTION], expected);
}

TEST_F(CameraApplyTest, LookAtCameraViewIsNotInverted) {
    std::unique_ptr<LookAtCamera> camera(makeCamera({0, 0, -10}, nullptr));
    camera->apply();
    // A look-at matrix already maps world to view, so it goes to the device as it is. Inverting it
    // would turn the 10 in row 3 into -10.
    expectRows(device.transforms[D3DTS_VIEW], {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
}

} // namespace
