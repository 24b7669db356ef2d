// Where an archive entry's bytes go as the reader produces them, in order: a buffer, a file,
// a check. The reader tells a sink the entry's size before the first bytes. Standard library
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class EntrySink {
public:
    // The entry will produce `size` bytes from `packedSize` packed ones; false refuses it.
    virtual bool begin(std::uint32_t size, std::uint32_t packedSize) = 0;
    // The next bytes; false stops the entry.
    virtual bool put(const std::uint8_t* bytes, std::size_t count) = 0;
    // Why begin or put refused (valid after they returned false).
    virtual const char* failure() const = 0;

protected:
    ~EntrySink() = default;
};

// Appends the bytes to a vector (tests and tools).
class VectorSink final : public EntrySink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
    bool begin(std::uint32_t, std::uint32_t) override { return true; }
    bool put(const std::uint8_t* bytes, std::size_t count) override {
        out_.insert(out_.end(), bytes, bytes + count);
        return true;
    }
    const char* failure() const override { return "out of memory"; }

private:
    std::vector<std::uint8_t>& out_;
};
