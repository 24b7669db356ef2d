// Ogg Vorbis encoding: the reference encoder's usual loop (analysis blocks -> packets -> pages),
// with a fixed stream serial number so that the same samples give the same file.
#include "tools/content/music/OggEncoder.h"

#include "tools/content/music/Dsp.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace music {
namespace {

// Turns 16-bit stereo samples into an Ogg Vorbis file in three stages that must keep their order:
// headers, audio in chunks, then the end of the stream. Samples become floats, the library cuts
// them into blocks and packets, and full pages go to disk as they appear. Failures leave as
// exceptions, while the file handle and the encoder release themselves. A failure after the file
// is created leaves a partial file behind.
constexpr int kChannels = 2;
constexpr int kSerialNumber = 0x47464E31;
// Bounds how much the library has to buffer at once; the last chunk may be shorter.
constexpr long kFramesPerChunk = 4096;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The encoder's state, torn down in the reverse order of its set-up.
class VorbisEncoder {
public:
    VorbisEncoder(float quality, const std::string& title) {
        vorbis_info_init(&info_);
        if (vorbis_encode_init_vbr(&info_, kChannels, kSampleRate, quality) != 0) {
            // A constructor that throws does not get its destructor run, so what was initialised
            // so far is cleared by hand.
            vorbis_info_clear(&info_);
            throw std::runtime_error("the Vorbis encoder rejected its settings");
        }
        vorbis_comment_init(&comment_);
        vorbis_comment_add_tag(&comment_, "TITLE", title.c_str());
        vorbis_comment_add_tag(&comment_, "ENCODER", "grumblefern-music");
        // The order matters: the analysis state is built on info_, and the block on the analysis
        // state.
        vorbis_analysis_init(&dsp_, &info_);
        vorbis_block_init(&dsp_, &block_);
        ogg_stream_init(&stream_, kSerialNumber);
    }
    ~VorbisEncoder() {
        ogg_stream_clear(&stream_);
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    // A copy would free the same library memory twice, and its analysis state would still point at
    // the original's info_.
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;

    void writeHeaders(std::FILE* out) {
        ogg_packet identification, comments, codebooks;
        vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks);
        ogg_stream_packetin(&stream_, &identification);
        ogg_stream_packetin(&stream_, &comments);
        ogg_stream_packetin(&stream_, &codebooks);
        ogg_page page;
        // Flushing, rather than waiting for full pages, ends the header pages here, because Vorbis
        // audio has to begin on a fresh page.
        while (ogg_stream_flush(&stream_, &page) != 0) {
            writePage(out, page);
        }
    }

    // Feeds `frames` frames (none: end of stream) and writes every page that becomes ready.
    void encode(std::FILE* out, const std::int16_t* samples, long frames) {
        if (frames > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(frames));
            for (long i = 0; i < frames; ++i) {
                for (int c = 0; c < kChannels; ++c) {
                    // Splits the interleaved samples into one array per channel, scaled to -1 up
                    // to just under 1: frame 3 of channel 1 comes from samples[7].
                    buffer[c][i] = samples[i * kChannels + c] / 32768.0f;
                }
            }
        }
        // Zero frames tell the library that the stream ends, so it must not be passed before the
        // last chunk.
        vorbis_analysis_wrote(&dsp_, static_cast<int>(frames));
        // Blocks lag behind the input: one chunk may complete none or several.
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            // No packet is taken here, because the bitrate manager hands them out below.
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
                ogg_stream_packetin(&stream_, &packet);
                ogg_page page;
                // Yields full pages only; a partly filled one waits for later packets or for
                // finish().
                while (ogg_stream_pageout(&stream_, &page) != 0) {
                    writePage(out, page);
                }
            }
        }
    }

    void finish(std::FILE* out) {
        // Drains the blocks still held back. The flush after it writes the last page, which is
        // usually not full and would otherwise be lost.
        encode(out, nullptr, 0);
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) {
            writePage(out, page);
        }
    }

private:
    static void writePage(std::FILE* out, const ogg_page& page) {
        const auto headerBytes = static_cast<std::size_t>(page.header_len);
        const auto bodyBytes = static_cast<std::size_t>(page.body_len);
        // A short write, for instance on a full disk, counts as failure.
        if (std::fwrite(page.header, 1, headerBytes, out) != headerBytes ||
            std::fwrite(page.body, 1, bodyBytes, out) != bodyBytes) {
            throw std::runtime_error("could not write the music file");
        }
    }

    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
};

} // namespace

void writeOggVorbis(const std::string& path, const std::vector<std::int16_t>& pcm, float quality,
                    const std::string& title) {
    // Replaces an existing file. Declared before the encoder, so it is closed after the encoder is
    // torn down.
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    if (!out) {
        throw std::runtime_error("could not create " + path);
    }
    VorbisEncoder encoder(quality, title);
    encoder.writeHeaders(out.get());
    const long frames = static_cast<long>(pcm.size() / kChannels);
    for (long first = 0; first < frames; first += kFramesPerChunk) {
        // 10000 frames go in as 4096, 4096 and 1808.
        const long count = std::min(kFramesPerChunk, frames - first);
        encoder.encode(out.get(), pcm.data() + first * kChannels, count);
    }
    encoder.finish(out.get());
    // Forces buffered bytes out while an error can still be reported; the closer discards the
    // result of fclose.
    if (std::fflush(out.get()) != 0) {
        throw std::runtime_error("could not write the music file");
    }
}

} // namespace music
