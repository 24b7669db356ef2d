// The device's reference-counted resources: textures, vertex buffers and index buffers, all held
// in system memory. Each is freed when its count reaches zero. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/internal/TextureImage.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace platform::d3d9 {

// Reference counting shared by every object the device hands out. Derived is the final class.
template <class Derived, class Interface> class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        if (references_ == 0) {
            return 0;
        }
        const ULONG left = --references_;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

protected:
    RefCounted() = default;
    ~RefCounted() = default;

private:
    ULONG references_ = 1;
};

class TextureObject final : public RefCounted<TextureObject, IDirect3DTexture9> {
public:
    // Levels of the given sizes, zero-filled; levels 0 means the full chain.
    static TextureObject* create(unsigned width, unsigned height, unsigned levels, D3DPOOL pool);

    DWORD GetLevelCount() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* description) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    // The texels for drawing, with the constant-colour note brought up to date.
    const TextureImage& image();
    TextureImage& mutableImage() {
        modified_ = true;
        return image_;
    }

private:
    explicit TextureObject(D3DPOOL pool) : pool_(pool) {}
    friend class RefCounted<TextureObject, IDirect3DTexture9>;
    ~TextureObject() = default;

    TextureImage image_;
    D3DPOOL pool_;
    bool modified_ = true;
};

// Bytes of a vertex or index buffer.
class BufferStorage {
public:
    explicit BufferStorage(std::size_t length) : bytes_(length) {}
    HRESULT lock(UINT offset, UINT size, void** data);
    const std::byte* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<std::byte> bytes_;
};

class VertexBufferObject final : public RefCounted<VertexBufferObject, IDirect3DVertexBuffer9> {
public:
    static VertexBufferObject* create(UINT length);

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    const BufferStorage& storage() const { return storage_; }

private:
    explicit VertexBufferObject(UINT length) : storage_(length) {}
    friend class RefCounted<VertexBufferObject, IDirect3DVertexBuffer9>;
    ~VertexBufferObject() = default;

    BufferStorage storage_;
};

class IndexBufferObject final : public RefCounted<IndexBufferObject, IDirect3DIndexBuffer9> {
public:
    static IndexBufferObject* create(UINT length, D3DFORMAT format);

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    const BufferStorage& storage() const { return storage_; }
    D3DFORMAT format() const { return format_; }

private:
    IndexBufferObject(UINT length, D3DFORMAT format) : storage_(length), format_(format) {}
    friend class RefCounted<IndexBufferObject, IDirect3DIndexBuffer9>;
    ~IndexBufferObject() = default;

    BufferStorage storage_;
    D3DFORMAT format_;
};

// Every interface pointer the device receives was made by this device family; these recover the
// implementation (null stays null).
TextureObject* toTextureObject(IDirect3DTexture9* texture);
VertexBufferObject* toVertexBufferObject(IDirect3DVertexBuffer9* buffer);
IndexBufferObject* toIndexBufferObject(IDirect3DIndexBuffer9* buffer);

// Largest texture edge and buffer length the device accepts: keeps every size computation far
// from overflow and a forged size from exhausting memory.
constexpr UINT kMaxTextureSize = 16384;
constexpr UINT kMaxBufferLength = 256u * 1024u * 1024u;

} // namespace platform::d3d9
