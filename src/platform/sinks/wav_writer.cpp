#include "platform/sinks/wav_writer.h"

#include "platform/sinks/sink.h"

namespace {

constexpr uint32_t HEADER_BYTES = 44;
// A RIFF size field is 32-bit: a longer render keeps its samples but the
// sizes saturate (readers then take the data to the end of the file).
constexpr uint64_t RIFF_MAX = 0xFFFFFFFFu;

void set_le(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void fill_header(uint8_t (&h)[HEADER_BYTES], const WavWriter& w) {
    uint64_t data = w.frames * w.channels * 2;
    uint64_t riff = data + HEADER_BYTES - 8;
    auto clamp = [](uint64_t v) { return static_cast<uint32_t>(v > RIFF_MAX ? RIFF_MAX : v); };
    const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
    const int at[] = {0, 8, 12, 36};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) h[at[i] + j] = static_cast<uint8_t>(tags[i][j]);
    }
    set_le(h + 4, clamp(riff), 4);
    set_le(h + 16, 16, 4);  // fmt chunk size
    set_le(h + 20, 1, 2);   // PCM
    set_le(h + 22, w.channels, 2);
    set_le(h + 24, w.sample_rate, 4);
    set_le(h + 28, w.sample_rate * w.channels * 2u, 4);  // bytes per second
    set_le(h + 32, w.channels * 2u, 2);                  // bytes per frame
    set_le(h + 34, 16, 2);                               // bits per sample
    set_le(h + 40, clamp(data), 4);
}

}  // namespace

int wav_open(WavWriter& w, const char* path, uint32_t sample_rate, uint16_t channels) {
    w = WavWriter{};
    w.sample_rate = sample_rate;
    w.channels = channels;
    w.file = std::fopen(path, "wb");
    if (!w.file) return SINK_E_OPEN;
    uint8_t h[HEADER_BYTES];
    fill_header(h, w);
    if (std::fwrite(h, 1, sizeof h, w.file) != sizeof h) w.failed = true;
    return 0;
}

void wav_write(WavWriter& w, const int16_t* samples, uint64_t frames) {
    if (!w.file || frames == 0) return;
    uint64_t count = frames * w.channels;
    // Samples are stored little-endian whatever the host's order.
    uint8_t buffer[4096];
    uint64_t done = 0;
    while (done < count) {
        uint64_t n = count - done < sizeof buffer / 2 ? count - done : sizeof buffer / 2;
        for (uint64_t i = 0; i < n; ++i) {
            auto v = static_cast<uint16_t>(samples[done + i]);
            buffer[2 * i] = static_cast<uint8_t>(v);
            buffer[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        if (std::fwrite(buffer, 2, n, w.file) != n) w.failed = true;
        done += n;
    }
    w.frames += frames;
}

int wav_close(WavWriter& w) {
    if (!w.file) return SINK_E_WRITE;
    uint8_t h[HEADER_BYTES];
    fill_header(h, w);
    bool bad = w.failed || std::fseek(w.file, 0, SEEK_SET) != 0 ||
               std::fwrite(h, 1, sizeof h, w.file) != sizeof h;
    bad = std::fclose(w.file) != 0 || bad;
    w.file = nullptr;
    return bad ? SINK_E_WRITE : 0;
}
