// libvorbisenc's analysis loop, writing the Ogg pages into a byte vector.
#include "tests/support/VorbisTestFile.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace testing_audio {

// Makes test tones and encodes them to Ogg Vorbis in memory. The bins of a 512-point spectrum at
// 44.1 kHz give binFrequency its step, about 86.13 Hz, so bin 10 is about 861.3 Hz and a sine made
// there completes whole periods in each window. encodeVorbis pushes samples through the analyser,
// which yields blocks, then packets, then pages, and appendPage collects the pages in order.
double binFrequency(int bin) {
    return bin * 44100.0 / 512.0;
}

std::vector<float> sine(std::uint32_t frames, double frequency, float amplitude, long rate,
                        int channels) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The phase is computed afresh from i in double precision, so rounding errors do not build
        // up over a long tone.
        const auto value =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i /
                                                    static_cast<double>(rate)));
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(i) * channels + c] = value;
        }
    }
    return samples;
}

namespace {

// The header and body are separate buffers that libogg owns and reuses, so both are copied out
// before the next page is requested.
void appendPage(std::vector<unsigned char>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<unsigned char> encodeVorbis(const std::vector<float>& samples, int channels, long rate,
                                        float quality) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis encoder refused the format");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);

    std::vector<unsigned char> out;
    ogg_packet header;
    ogg_packet commentHeader;
    ogg_packet codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing forces the three headers out even if they do not fill a page, so the audio begins
    // on a fresh page as Ogg Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage(out, page);
    }

    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    constexpr std::size_t kBlock = 1024;
    std::size_t at = 0;
    bool finished = false;
    while (!finished) {
        // The last block is shorter: 2500 frames go in as 1024, 1024 and 452, and the next round
        // finds 0.
        const std::size_t count = std::min(kBlock, frames - at);
        if (count == 0) {
            // Writing zero frames tells the encoder that the input has ended; it then marks its
            // last packet, which sets the end-of-stream flag on the page that ends the outer loop.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (std::size_t i = 0; i < count; ++i) {
                for (int c = 0; c < channels; ++c) {
                    buffer[c][i] = samples[(at + i) * channels + c];
                }
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            at += count;
        }
        // One written block may yield no analysis block or several, so each stage is drained
        // before more samples go in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(out, page);
                    finished = ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    // Cleared in reverse order of setup, since the block and the analyser state still refer to
    // what was initialised before them.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace testing_audio
