// Named-resource caches. A proxy hands out a resource by name, loading it on first request and
// sharing it with every other proxy of the same resource type; it counts the references it
// holds and gives them all back when it is destroyed, and a resource whose last reference goes
// is destroyed with it. Resources that use other resources hold references of their own on
// them (HeldResources), so a shared resource never outlives what it points to. Touches only
// its own tables and the loader of the concrete proxy.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace engine {

template <typename T> class HeldResources;

template <typename T> class ResourceProxy {
public:
    ResourceProxy() = default;
    ResourceProxy(const ResourceProxy&) = delete;
    ResourceProxy& operator=(const ResourceProxy&) = delete;

    // Gives back every reference this proxy holds; a resource that nothing holds any more is
    // destroyed, and its entries leave the shared tables, so that a later resource that happens
    // to reuse its address is never taken for it.
    ~ResourceProxy() {
        for (auto& [resource, count] : heldRefs) {
            for (; count > 0; --count) {
                auto total = totalRefs.find(resource);
                if (total == totalRefs.end() || --total->second > 0) {
                    continue;
                }
                totalRefs.erase(total);
                destroyIfUnheld(resource);
            }
        }
        heldRefs.clear();
    }

    // The shared resource of that name, loaded on first use; counts one more reference for this
    // proxy. A loader's text is thrown as "Failed to load " + name + "\n" + text; nothing is
    // counted when loading fails.
    T* get(const std::string& name) {
        T*& entry = resourcesByName[name];
        if (entry != nullptr && isAlive(entry)) {
            ++heldRefs[entry];
            ++totalRefs[entry];
            return entry;
        }
        T* resource = nullptr;
        try {
            resource = load(std::string(name));
        } catch (const std::string& error) {
            throw std::string("Failed to load ") + name + "\n" + error;
        }
        if (resource != nullptr) {
            add(name, resource);
        }
        return resource;
    }

protected:
    // Reads the named resource and returns a new one that the caller takes over, or throws a
    // text string.
    virtual T* load(std::string name) = 0;

    // Records a freshly loaded resource under its name with one reference for this proxy.
    void add(const std::string& name, T* resource) {
        resourcesByName[name] = resource;
        ++heldRefs[resource];
        ++totalRefs[resource];
    }

    // References this proxy holds, per resource.
    std::map<T*, std::int32_t> heldRefs;
    // One table per resource type, shared by all its proxies: the resource under each name ...
    static inline std::map<std::string, T*> resourcesByName;
    // ... and the sum of the references all proxies hold on it.
    static inline std::map<T*, std::int32_t> totalRefs;
    // References that loaded resources hold on the resources they use (a material on its
    // textures, a mesh on its materials, a scene on its meshes), kept apart so that the two
    // tables above still count the proxies' references only. A resource lives while either
    // count is above zero.
    static inline std::map<T*, std::int32_t> resourceRefs;

private:
    // The references other resources hold (see HeldResources) count apart from the proxies'.
    friend class HeldResources<T>;

    static bool isAlive(T* resource) {
        auto total = totalRefs.find(resource);
        return (total != totalRefs.end() && total->second > 0) ||
               resourceRefs.find(resource) != resourceRefs.end();
    }

    static void destroyIfUnheld(T* resource) {
        if (resource == nullptr || isAlive(resource)) {
            return;
        }
        forgetNamesOf(resource);
        delete resource;
    }

    static void forgetNamesOf(const T* resource) {
        for (auto it = resourcesByName.begin(); it != resourcesByName.end();) {
            it = it->second == resource ? resourcesByName.erase(it) : std::next(it);
        }
    }
};

} // namespace engine
