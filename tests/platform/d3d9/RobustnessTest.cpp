// Random states, transforms and vertex bytes (NaN, infinities, huge and denormal values, undefined
// enumeration values) thrown at the device: every call answers D3D_OK or D3DERR_INVALIDCALL and
// nothing reads or writes outside its memory (the sanitizer build checks the latter).
#include "DeviceFixture.h"

#include <cmath>
#include <limits>
#include <random>

namespace d3d9test {
namespace {

using platform::d3d9::ColorBuffer;
using platform::d3d9::readColorBuffer;

// Draws its states, geometry and draw arguments from one seeded generator that the helpers share,
// so the order of calls to them decides what a round contains. The test piles random state on the
// device round after round, issues one draw per round and finally shows the frame and reads it
// back. Adding, removing or moving a single random call changes what follows it.
class RobustnessTest : public DeviceTest {
protected:
    // A fixed seed gives the same number sequence in every run, so the round named in a failure
    // can be reached again by running the test from the start. The floats made from it may still
    // differ between standard libraries, which are free to implement the distribution their own
    // way.
    std::mt19937 random{20261215u};

    std::uint32_t any() { return random(); }

    // About one call in four takes a value from the table, the others an ordinary number from -3
    // up to 3. The ordinary ones matter too: if nearly every vertex were NaN or infinite, few
    // triangles would get as far as being filled.
    float anyFloat() {
        const float special[] = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 0.5f,
                                 1e30f,
                                 -1e30f,
                                 1e-40f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
        if (random() % 4 == 0) {
            return special[random() % std::size(special)];
        }
        return std::uniform_real_distribution<float>(-3.0f, 3.0f)(random);
    }

    // One of the generated texture coordinates: camera-space normal, position or reflection.
    DWORD generatedCoordinates() {
        // These flags lie above the small numbers stateValue(8) usually gives, so without this
        // list they would hardly ever come up.
        const DWORD modes[] = {D3DTSS_TCI_CAMERASPACENORMAL, D3DTSS_TCI_CAMERASPACEPOSITION,
                               D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR};
        return modes[random() % std::size(modes)];
    }

    // A value from the meaningful range of a state, or now and then anything at all.
    DWORD stateValue(DWORD meaningfulCount) {
        // The count itself is included: stateValue(3) gives 0 to 3 in about seven calls of eight
        // and a full 32-bit word in the eighth.
        return random() % 8 == 0 ? any() : DWORD(random() % (meaningfulCount + 1));
    }
};

TEST_F(RobustnessTest, RandomDrawsAreAnsweredAndStayInsideTheirMemory) {
    // Sides of 3 and 5 are not powers of two, so wrapping a coordinate cannot be done by masking
    // bits.
    IDirect3DTexture9* small = makeTexture(
        3, 5,
        [](unsigned x, unsigned y, DWORD level) {
            return 0xFF000000u | (x * 0x10203u + y * 0x30201u + level);
        },
        0);
    IDirect3DTexture9* screen = makeTexture(
        kWidth, kHeight, [](unsigned x, unsigned y, DWORD) { return x * 31u ^ y * 17u; }, 1);
    IDirect3DTexture9* constant = makeTexture(
        4, 4, [](unsigned, unsigned, DWORD) { return 0x80FFFFFFu; }, 0);
    // The null entry makes unbinding one of the random choices, so stages also run without a
    // texture.
    IDirect3DTexture9* pool[] = {nullptr, small, screen, constant};

    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    // Room for 16 vertices of 36 bytes, the larger of the two layouts used below.
    ASSERT_EQ(
        device->CreateVertexBuffer(36 * 16, 0, 0x152, D3DPOOL_MANAGED, &vertexBuffer, nullptr),
        D3D_OK);
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(2 * 24, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer,
                                        nullptr),
              D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);

    // States are not reset between rounds. Each draw runs under what the earlier rounds left
    // behind, so combinations grow far beyond the six settings made here.
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 6; ++i) {
            // The setters must answer D3D_OK for each state number below the count whatever the
            // value; a refusal is accepted from the draw alone.
            const auto state = D3DRENDERSTATETYPE(random() % D3DRS_COUNT);
            ASSERT_EQ(device->SetRenderState(state, stateValue(16)), D3D_OK);
            const DWORD stage = random() % 3;
            ASSERT_EQ(device->SetTextureStageState(
                          stage, D3DTEXTURESTAGESTATETYPE(random() % D3DTSS_COUNT),
                          random() % 5 == 0 ? generatedCoordinates() : stateValue(8)),
                      D3D_OK);
            ASSERT_EQ(device->SetSamplerState(stage, D3DSAMPLERSTATETYPE(random() % D3DSAMP_COUNT),
                                              stateValue(3)),
                      D3D_OK);
            ASSERT_EQ(device->SetTexture(stage, pool[random() % std::size(pool)]), D3D_OK);
        }
        if (random() % 3 == 0) {
            // Starting from the identity and replacing at most three elements (the same one may be
            // hit twice) leaves many matrices that still put geometry on the screen.
            D3DMATRIX m = identity();
            for (int k = 0; k < 3; ++k) {
                m.m[random() % 4][random() % 4] = anyFloat();
            }
            ASSERT_EQ(device->SetTransform(D3DTRANSFORMSTATETYPE(random() % D3DTS_COUNT), &m),
                      D3D_OK);
        }
        if (random() % 4 == 0) {
            D3DMATERIAL9 material{};
            material.Emissive = {anyFloat(), anyFloat(), anyFloat(), anyFloat()};
            material.Ambient = {anyFloat(), anyFloat(), anyFloat(), anyFloat()};
            material.Diffuse = {anyFloat(), anyFloat(), anyFloat(), anyFloat()};
            ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
        }

        const bool indexed = random() % 2 == 0;
        const DWORD fvf = indexed ? 0x152 : 0x142;
        const UINT stride = indexed ? 36 : 24;
        device->SetFVF(fvf);
        // 16 vertices of nine floats, 576 bytes, fill the vertex buffer exactly. The 24-byte
        // layout uses the first 96 floats of the same array.
        std::vector<float> vertexData(16 * 9);
        for (float& f : vertexData) {
            f = anyFloat();
        }
        // Colours are whole words of any value.
        for (std::size_t v = 0; v < 16; ++v) {
            // The colour is float 6 of a nine-float vertex or float 3 of a six-float one: for
            // vertex 2 that is element 24 or element 15.
            const std::size_t colour = indexed ? v * 9 + 6 : v * 6 + 3;
            const std::uint32_t word = any();
            // Copying the bytes keeps the bit pattern; assigning the integer would convert it to a
            // float of that numeric value.
            std::memcpy(&vertexData[colour], &word, sizeof word);
        }
        HRESULT result;
        if (indexed) {
            void* data = nullptr;
            vertexBuffer->Lock(0, 0, &data, 0);
            std::memcpy(data, vertexData.data(), 36 * 16);
            vertexBuffer->Unlock();
            std::uint16_t indices[24];
            for (std::uint16_t& index : indices) {
                index = std::uint16_t(random() % 20); // some beyond the 16 vertices
            }
            indexBuffer->Lock(0, 0, &data, 0);
            std::memcpy(data, indices, sizeof indices);
            indexBuffer->Unlock();
            device->SetStreamSource(0, vertexBuffer, 0, stride);
            device->SetIndices(indexBuffer);
            // The base vertex is -1, 0 or 1, so index 0 can point before the first vertex and
            // index 19 beyond the last. Starting at index 3 with eight triangles asks for 3 + 24 =
            // 27 indices of a buffer that holds 24.
            result = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(random() % 3) - 1, 0, 16,
                                                  random() % 4, 1 + random() % 8);
        } else {
            // A fan of n triangles reads n + 2 vertices, so the maximum of 14 uses exactly the 16
            // in the array. The device gets a bare pointer here and cannot check its length, so
            // this limit must hold.
            result = device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1 + random() % 14,
                                             vertexData.data(), stride);
        }
        EXPECT_TRUE(result == D3D_OK || result == D3DERR_INVALIDCALL) << hex(DWORD(result));
    }
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const ColorBuffer frame = readColorBuffer(device);
    EXPECT_EQ(frame.pixels.size(), std::size_t(kWidth) * kHeight);

    // Bindings are undone first because the device holds references: the vertex and index buffers
    // could not reach a count of zero below while still set.
    for (DWORD stage = 0; stage < 8; ++stage) {
        device->SetTexture(stage, nullptr);
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    EXPECT_EQ(vertexBuffer->Release(), 0u);
    EXPECT_EQ(indexBuffer->Release(), 0u);
}

} // namespace
} // namespace d3d9test
