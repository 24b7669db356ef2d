// A 16-bit stereo 44.1 kHz WAV file written as samples arrive; the sizes in its header are
// filled in when it is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace capture {

class WavWriter {
public:
    explicit WavWriter(const std::string& path); // throws std::string
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    void write(const std::int16_t* samples, std::size_t frames); // throws std::string
    void close();                                                // throws std::string

private:
    std::string path;
    std::FILE* file = nullptr;
    std::uint64_t dataBytes = 0;
};

} // namespace capture
