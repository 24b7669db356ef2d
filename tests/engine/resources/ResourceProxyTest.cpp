// The proxy's sharing and counting rules with a small resource type of the test's own, whose
// allocation the test controls so that an address can be handed out again.
#include "engine/resources/ResourceProxy.h"
#include "engine/resources/HeldResources.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace {

// A resource that counts its destructions and lives in a two-slot pool, so that a destroyed
// resource's address is reused by the next one.
struct Thing {
    std::string label;
    // Shared by the whole test program, so the fixture sets it back to 0 before each test.
    static inline int destroyed = 0;

    explicit Thing(std::string text) : label(std::move(text)) {}
    ~Thing() { ++destroyed; }

    // Takes the lowest free slot, which makes addresses predictable: once slot 0 is freed, the
    // next Thing is built there even if slot 1 is also free. With both slots in use it throws, so
    // a test can have at most two Things alive at a time.
    static void* operator new(std::size_t size) {
        for (int i = 0; i < kSlots; ++i) {
            if (!used[i]) {
                used[i] = true;
                return &pool[i * kSlotSize];
            }
        }
        (void)size;
        throw std::bad_alloc();
    }
    // Finds the slot by comparing addresses and only marks it free; the bytes stay until the next
    // Thing is built over them.
    static void operator delete(void* pointer) {
        for (int i = 0; i < kSlots; ++i) {
            if (pointer == &pool[i * kSlotSize]) {
                used[i] = false;
            }
        }
    }

    static constexpr int kSlots = 2;
    static constexpr std::size_t kSlotSize = 64;
    // Thing is still incomplete here, so its own sizeof can't be taken; the size of its one
    // non-static member plus some room is checked instead.
    static_assert(sizeof(std::string) + 8 <= kSlotSize);
    alignas(std::max_align_t) static inline unsigned char pool[kSlots * kSlotSize];
    static inline bool used[kSlots] = {};
};

// Opens the base class's counts and name table to the tests, and counts how often the loader
// really ran.
class ThingProxy final : public engine::ResourceProxy<Thing> {
public:
    int loads = 0;

    // Looks up with find, because operator[] would add a zero entry and change the table under
    // test.
    int held(Thing* thing) const {
        auto it = heldRefs.find(thing);
        return it == heldRefs.end() ? 0 : it->second;
    }
    // Static, as the totals are common to all ThingProxy objects, while held() answers for one
    // proxy.
    static int total(Thing* thing) {
        auto it = totalRefs.find(thing);
        return it == totalRefs.end() ? 0 : it->second;
    }
    // A name counts as not live both when it has no entry and when its entry holds null.
    static bool hasLiveEntry(const std::string& name) {
        auto it = resourcesByName.find(name);
        return it != resourcesByName.end() && it->second != nullptr;
    }

protected:
    // The name picks the outcome: text thrown for names starting with "bad" (so "bad.inner" too),
    // an int thrown for "int", null for "null", and otherwise a new Thing labelled with the name.
    Thing* load(std::string name) override {
        ++loads;
        if (name.rfind("bad", 0) == 0) {
            throw std::string("cannot make ") + name;
        }
        if (name == "int") {
            throw 42;
        }
        if (name == "null") {
            return nullptr;
        }
        return new Thing(name);
    }
};

// A proxy of a second type whose loader asks a ThingProxy of its own, as materials ask for
// textures; the Outer holds its own reference on its Thing, as a material on its textures.
struct Outer {
    // Gives its references back when the Outer is destroyed, independently of what the proxies
    // count.
    engine::HeldResources<Thing> held;
    Thing* inner = nullptr;
};

class OuterProxy final : public engine::ResourceProxy<Outer> {
public:
    ThingProxy things;

protected:
    Outer* load(std::string name) override {
        auto* outer = new Outer;
        try {
            // Two references result: get() counts one for `things`, and hold() adds the Outer's
            // own, which outlasts this proxy if another one shares the Outer.
            outer->inner = outer->held.hold(things.get(name + ".inner"));
        } catch (...) {
            // No proxy knows the Outer yet, so it must be deleted here; the bare throw then passes
            // the same exception on to the outer get(), which adds its own line.
            delete outer;
            throw;
        }
        return outer;
    }
};

class ResourceProxyTest : public ::testing::Test {
protected:
    void SetUp() override { Thing::destroyed = 0; }
};

TEST_F(ResourceProxyTest, RepeatedGetSharesOneResourceAndDestroysItOnce) {
    {
        ThingProxy proxy;
        Thing* first = proxy.get("a");
        Thing* second = proxy.get("a");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first->label, "a");
        EXPECT_EQ(proxy.loads, 1);
        EXPECT_EQ(proxy.held(first), 2);
        EXPECT_EQ(ThingProxy::total(first), 2);
        EXPECT_EQ(Thing::destroyed, 0);
    }
    // Two references were held, yet the proxy's end destroys the Thing once.
    EXPECT_EQ(Thing::destroyed, 1);
}

TEST_F(ResourceProxyTest, TwoProxiesShareByNameAndTheLastHolderDestroys) {
    auto a = std::make_unique<ThingProxy>();
    auto b = std::make_unique<ThingProxy>();
    Thing* fromA = a->get("shared");
    Thing* fromB = b->get("shared");
    EXPECT_EQ(fromA, fromB);
    EXPECT_EQ(a->loads + b->loads, 1);
    EXPECT_EQ(ThingProxy::total(fromA), 2);

    a.reset();
    EXPECT_EQ(Thing::destroyed, 0);
    EXPECT_EQ(ThingProxy::total(fromB), 1);
    // b never ran its loader, but it holds the resource in its own right and can hand it out after
    // a is gone.
    EXPECT_EQ(b->get("shared"), fromB);
    EXPECT_EQ(b->loads, 0);
    EXPECT_EQ(b->held(fromB), 2);

    b.reset();
    EXPECT_EQ(Thing::destroyed, 1);
}

TEST_F(ResourceProxyTest, NameOfADestroyedResourceLoadsAgain) {
    {
        ThingProxy proxy;
        proxy.get("again");
    }
    EXPECT_FALSE(ThingProxy::hasLiveEntry("again"));
    ThingProxy proxy;
    Thing* fresh = proxy.get("again");
    EXPECT_EQ(proxy.loads, 1);
    EXPECT_EQ(fresh->label, "again");
    EXPECT_EQ(proxy.held(fresh), 1);
}

TEST_F(ResourceProxyTest, ReusedAddressIsNeverTakenForTheDestroyedResource) {
    Thing* first = nullptr;
    {
        ThingProxy proxy;
        first = proxy.get("first");
    }
    ThingProxy proxy;
    Thing* second = proxy.get("second");
    // Precondition for the rest: "first" was in slot 0 and freed, so "second" now has that
    // address. `first` dangles and is only compared. A stale entry for "first" would now return
    // the Thing labelled "second"; a correct proxy loads anew into slot 1.
    ASSERT_EQ(second, first) << "the pool should hand out the freed slot again";
    Thing* again = proxy.get("first");
    EXPECT_EQ(again->label, "first");
    EXPECT_NE(again, second);
    EXPECT_EQ(second->label, "second");
    EXPECT_EQ(proxy.loads, 2);
}

TEST_F(ResourceProxyTest, FailingGetWrapsTheMessageOnceAndCountsNothing) {
    ThingProxy proxy;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        try {
            proxy.get("bad.png");
            FAIL() << "no exception";
        } catch (const std::string& message) {
            // The second attempt must give the same text, with neither a remembered failure nor a
            // second prefix.
            EXPECT_EQ(message, "Failed to load bad.png\ncannot make bad.png");
        }
        EXPECT_EQ(proxy.loads, attempt);
        EXPECT_FALSE(ThingProxy::hasLiveEntry("bad.png"));
        EXPECT_EQ(proxy.held(nullptr), 0);
        EXPECT_EQ(ThingProxy::total(nullptr), 0);
    }
}

TEST_F(ResourceProxyTest, ExceptionsOtherThanTextPassThroughUnchanged) {
    ThingProxy proxy;
    EXPECT_THROW(proxy.get("int"), int);
}

TEST_F(ResourceProxyTest, NullFromTheLoaderIsReturnedAndNotRecorded) {
    ThingProxy proxy;
    EXPECT_EQ(proxy.get("null"), nullptr);
    EXPECT_EQ(proxy.get("null"), nullptr);
    // Null isn't remembered, so each get() asks the loader again.
    EXPECT_EQ(proxy.loads, 2);
    EXPECT_EQ(proxy.held(nullptr), 0);
}

TEST_F(ResourceProxyTest, NamesDifferingInCaseAreTwoResources) {
    ThingProxy proxy;
    Thing* lower = proxy.get("pic.png");
    Thing* upper = proxy.get("PIC.png");
    EXPECT_NE(lower, upper);
    EXPECT_EQ(proxy.loads, 2);
}

TEST_F(ResourceProxyTest, NestedFailureIsWrappedOncePerLevel) {
    OuterProxy outer;
    try {
        outer.get("bad");
        FAIL() << "no exception";
    } catch (const std::string& message) {
        // Read from the outside in: OuterProxy's get("bad") asks for "bad.inner", whose loader
        // throws the last line; each get() on the way out puts one line in front.
        EXPECT_EQ(message, "Failed to load bad\nFailed to load bad.inner\ncannot make bad.inner");
    }
}

TEST_F(ResourceProxyTest, NestedProxyGivesBackItsReferencesWithItsOwner) {
    {
        OuterProxy outer;
        Outer* one = outer.get("x");
        EXPECT_EQ(outer.get("x"), one);
        EXPECT_EQ(outer.things.loads, 1);
        // The second get("x") finds the finished Outer and doesn't run its loader, so the inner
        // Thing is requested once.
        EXPECT_EQ(outer.things.held(one->inner), 1);
    }
    EXPECT_EQ(Thing::destroyed, 1);
}

TEST_F(ResourceProxyTest, SharedResourceKeepsWhatItUsesAfterTheProxyThatLoadedItIsGone) {
    auto loader = std::make_unique<OuterProxy>();
    auto sharer = std::make_unique<OuterProxy>();
    Outer* outer = loader->get("x");
    ASSERT_EQ(sharer->get("x"), outer);
    Thing* inner = outer->inner;
    // Only the loader's `things` ever asked for the Thing; the sharer received a finished Outer,
    // and its own `things` stays empty.
    EXPECT_EQ(loader->things.held(inner), 1) << "the proxies count what they did before";
    EXPECT_EQ(ThingProxy::total(inner), 1);

    loader.reset();
    EXPECT_EQ(Thing::destroyed, 0) << "the Outer still uses it";
    // The total covers proxies only, so it can be 0 while the Outer's own reference keeps the
    // Thing alive.
    EXPECT_EQ(ThingProxy::total(inner), 0) << "no proxy holds it";
    EXPECT_EQ(inner->label, "x.inner");
    {
        ThingProxy other;
        EXPECT_EQ(other.get("x.inner"), inner) << "a live resource is shared, not loaded again";
        EXPECT_EQ(other.loads, 0);
        EXPECT_EQ(ThingProxy::total(inner), 1);
    }
    // The total went from 0 to 1 and back to 0 as `other` came and went, and the Outer's reference
    // still prevents destruction.
    EXPECT_EQ(Thing::destroyed, 0);

    // The sharer is the last holder of the Outer, so this destroys the Outer, whose `held` then
    // gives up the last reference on the Thing.
    sharer.reset();
    EXPECT_EQ(Thing::destroyed, 1) << "it goes with the Outer";
    EXPECT_FALSE(ThingProxy::hasLiveEntry("x.inner"));
}

TEST_F(ResourceProxyTest, HeldReferenceGivenBackLeavesWhatAProxyHolds) {
    {
        ThingProxy things;
        Thing* thing = things.get("kept");
        {
            engine::HeldResources<Thing> held;
            EXPECT_EQ(held.hold(thing), thing);
            // Null passes straight through, and the end of the scope must cope with it having been
            // offered.
            EXPECT_EQ(held.hold(nullptr), nullptr);
        }
        EXPECT_EQ(Thing::destroyed, 0) << "the proxy still holds it";
        // The proxy's count is untouched by the reference that was added and given back beside it.
        EXPECT_EQ(things.held(thing), 1);
    }
    EXPECT_EQ(Thing::destroyed, 1);
}

} // namespace
