// The references one loaded resource holds on the resources it uses: a material on its
// textures, a mesh on its materials, a scene on its meshes. The proxy that loaded a resource
// may be destroyed while another proxy still shares it; these references keep what the
// resource points to alive until the resource itself is destroyed, and are given back then.
// They count apart from the proxies' own counts. Touches only the proxy tables of T.
#pragma once

#include "engine/resources/ResourceProxy.h"

#include <vector>

namespace engine {

template <typename T> class HeldResources {
public:
    HeldResources() = default;
    HeldResources(const HeldResources&) = delete;
    HeldResources& operator=(const HeldResources&) = delete;

    // Gives every reference back; a resource that nothing else holds is destroyed.
    ~HeldResources() {
        for (T* resource : held) {
            auto count = Proxy::resourceRefs.find(resource);
            if (count != Proxy::resourceRefs.end() && --count->second <= 0) {
                Proxy::resourceRefs.erase(count);
                Proxy::destroyIfUnheld(resource);
            }
        }
    }

    // One more reference on a resource that a proxy handed out (null is ignored); returns it.
    T* hold(T* resource) {
        if (resource != nullptr) {
            held.reserve(held.size() + 1);
            ++Proxy::resourceRefs[resource];
            held.push_back(resource);
        }
        return resource;
    }

private:
    using Proxy = ResourceProxy<T>;
    std::vector<T*> held;
};

} // namespace engine
