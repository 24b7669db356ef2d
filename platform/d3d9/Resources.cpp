// Textures and buffers in system memory. Locks hand out the storage itself, so an Unlock has
// nothing to copy; a texture only notes that its constant-colour summary must be redone.
#include "platform/d3d9/internal/Resources.h"

#include <algorithm>
#include <new>

namespace platform::d3d9 {

// Texels and buffer bytes live in plain vectors that callers write through raw pointers. The
// create functions answer a refused size or a failed allocation with null, so no bad_alloc leaves
// them. Texture data then runs from LockRect, where the caller writes, to image(), which refreshes
// the summary if a lock has marked it stale and hands the levels to the sampler. Buffers share one
// range check in BufferStorage::lock and keep no lock state.
TextureObject* TextureObject::create(unsigned width, unsigned height, unsigned levels,
                                     D3DPOOL pool) {
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize) {
        return nullptr;
    }
    const unsigned fullCount = fullMipLevelCount(width, height);
    // Zero levels asks for the whole chain, and a request for more than the chain holds is cut to
    // it.
    const unsigned count = levels == 0 ? fullCount : std::min(levels, fullCount);
    auto* texture = new (std::nothrow) TextureObject(pool);
    if (texture == nullptr) {
        return nullptr;
    }
    try {
        texture->image_.levels.resize(count);
        unsigned w = width;
        unsigned h = height;
        // Each edge halves rounding down and stops at 1, so 8x2 is followed by 4x1, 2x1 and 1x1.
        // The cast makes the product a size_t before it is multiplied.
        for (TextureLevel& level : texture->image_.levels) {
            level.width = w;
            level.height = h;
            level.texels.assign(std::size_t(w) * h, 0u);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    } catch (const std::bad_alloc&) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

DWORD TextureObject::GetLevelCount() {
    return static_cast<DWORD>(image_.levels.size());
}

HRESULT TextureObject::GetLevelDesc(UINT level, D3DSURFACE_DESC* description) {
    if (description == nullptr || level >= image_.levels.size()) {
        return D3DERR_INVALIDCALL;
    }
    description->Format = D3DFMT_A8R8G8B8;
    description->Usage = 0;
    description->Pool = pool_;
    description->Width = image_.levels[level].width;
    description->Height = image_.levels[level].height;
    return D3D_OK;
}

HRESULT TextureObject::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                                DWORD /*flags*/) {
    // Only whole levels are locked; the demo never asks for less.
    if (lockedRect == nullptr || level >= image_.levels.size() || rect != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    TextureLevel& target = image_.levels[level];
    // Rows are packed without padding, four bytes a texel: a level 64 texels wide has a pitch of
    // 256.
    lockedRect->Pitch = static_cast<INT>(target.width * 4);
    lockedRect->pBits = target.texels.data();
    modified_ = true;
    return D3D_OK;
}

HRESULT TextureObject::UnlockRect(UINT level) {
    if (level >= image_.levels.size()) {
        return D3DERR_INVALIDCALL;
    }
    // Marked again although LockRect did so: an image() call between the two clears the flag, and
    // texels written after it would keep an outdated summary.
    modified_ = true;
    return D3D_OK;
}

const TextureImage& TextureObject::image() {
    if (modified_) {
        image_.analyse();
        modified_ = false;
    }
    return image_;
}

HRESULT BufferStorage::lock(UINT offset, UINT size, void** data) {
    if (data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *data = nullptr;
    // Subtracting after the offset test avoids a wrapping sum: offset 16 plus size 0xFFFFFFF8
    // would come to 8 in 32 bits and pass. A size of 0 is accepted, even at the very end.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
        return D3DERR_INVALIDCALL;
    }
    *data = bytes_.data() + offset;
    return D3D_OK;
}

VertexBufferObject* VertexBufferObject::create(UINT length) {
    if (length == 0 || length > kMaxBufferLength) {
        return nullptr;
    }
    // Plain new suffices here, as a throwing constructor frees its own memory and leaves nothing
    // to release.
    try {
        return new VertexBufferObject(length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT VertexBufferObject::Lock(UINT offset, UINT size, void** data, DWORD /*flags*/) {
    return storage_.lock(offset, size, data);
}

HRESULT VertexBufferObject::Unlock() {
    return D3D_OK;
}

IndexBufferObject* IndexBufferObject::create(UINT length, D3DFORMAT format) {
    if (length == 0 || length > kMaxBufferLength || format != D3DFMT_INDEX16) {
        return nullptr;
    }
    try {
        return new IndexBufferObject(length, format);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT IndexBufferObject::Lock(UINT offset, UINT size, void** data, DWORD /*flags*/) {
    return storage_.lock(offset, size, data);
}

HRESULT IndexBufferObject::Unlock() {
    return D3D_OK;
}

// Unchecked downcast: the pointer must come from TextureObject::create or be null, which stays
// null. The two casts below have the same condition.
TextureObject* toTextureObject(IDirect3DTexture9* texture) {
    return static_cast<TextureObject*>(texture);
}

VertexBufferObject* toVertexBufferObject(IDirect3DVertexBuffer9* buffer) {
    return static_cast<VertexBufferObject*>(buffer);
}

IndexBufferObject* toIndexBufferObject(IDirect3DIndexBuffer9* buffer) {
    return static_cast<IndexBufferObject*>(buffer);
}

} // namespace platform::d3d9
