// A JACK client that records what reaches it, for the timing benches: each
// MIDI event on rec:in with its absolute frame, and with --audio the two
// audio inputs rec:in_l and rec:in_r into a 16-bit .wav. Runs until SIGINT or
// SIGTERM, then writes
//
//   FRAME  HEX BYTES        one line per MIDI event, in arrival order
//   # rate R xruns N        last
//
//   quelp_jack_record [--name CLIENT] [--audio OUT.wav] [--seconds S] OUT.txt
//
// Prints "ready" on standard output once its ports exist. Nothing is
// allocated in the process callback: the room is reserved beforehand.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Recorder {
    jack_client_t* client = nullptr;
    jack_port_t* midi = nullptr;
    jack_port_t* audio[2] = {};
    std::vector<uint8_t> bytes;            // the events' bytes, one after another
    std::vector<uint32_t> frames, ends;    // each event's frame and where its bytes end
    std::atomic<size_t> events{0};
    size_t used = 0;
    std::vector<float> samples;            // interleaved left, right
    std::atomic<size_t> frames_recorded{0};
    std::atomic<uint64_t> xruns{0};
    std::atomic<bool> started{false};
    uint32_t first_frame = 0;              // of the audio
};

Recorder g;
volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

int process(jack_nframes_t n, void*) {
    const jack_nframes_t cycle = jack_last_frame_time(g.client);
    void* buffer = jack_port_get_buffer(g.midi, n);
    const uint32_t count = jack_midi_get_event_count(buffer);
    size_t e = g.events.load();
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
        if (e >= g.frames.size() || g.used + ev.size > g.bytes.size()) break;
        std::memcpy(g.bytes.data() + g.used, ev.buffer, ev.size);
        g.used += ev.size;
        g.frames[e] = cycle + ev.time;
        g.ends[e] = static_cast<uint32_t>(g.used);
        ++e;
    }
    g.events.store(e);
    if (g.audio[0]) {
        auto* l = static_cast<float*>(jack_port_get_buffer(g.audio[0], n));
        auto* r = static_cast<float*>(jack_port_get_buffer(g.audio[1], n));
        size_t at = g.frames_recorded.load();
        if (!g.started.exchange(true)) g.first_frame = cycle;
        for (jack_nframes_t i = 0; i < n && (at + 1) * 2 <= g.samples.size(); ++i, ++at) {
            g.samples[at * 2] = l[i];
            g.samples[at * 2 + 1] = r[i];
        }
        g.frames_recorded.store(at);
    }
    return 0;
}

int on_xrun(void*) {
    g.xruns.fetch_add(1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "rec", wav, out;
    double seconds = 600;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--name") && i + 1 < argc) {
            name = argv[++i];
        } else if (!std::strcmp(argv[i], "--audio") && i + 1 < argc) {
            wav = argv[++i];
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            out = argv[i];
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: %s [--name CLIENT] [--audio OUT.wav] [--seconds S] OUT.txt\n", argv[0]);
        return 2;
    }
    jack_set_error_function([](const char*) {});  // "server is not running" once it went away
    jack_set_info_function([](const char*) {});
    jack_status_t status{};
    g.client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!g.client) {
        std::fprintf(stderr, "%s: no JACK server\n", argv[0]);
        return 1;
    }
    const uint32_t rate = jack_get_sample_rate(g.client);
    g.bytes.resize(64u << 20);
    g.frames.resize(4u << 20);
    g.ends.resize(4u << 20);
    g.midi = jack_port_register(g.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!wav.empty()) {
        g.samples.assign(static_cast<size_t>(seconds * rate) * 2, 0.0f);
        g.audio[0] = jack_port_register(g.client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        g.audio[1] = jack_port_register(g.client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(g.client, process, nullptr);
    jack_set_xrun_callback(g.client, on_xrun, nullptr);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    jack_activate(g.client);
    std::printf("ready\n");
    std::fflush(stdout);
    while (!g_stop) usleep(20000);
    jack_deactivate(g.client);
    std::FILE* f = std::fopen(out.c_str(), "w");
    if (!f) return 1;
    size_t start = 0;
    for (size_t e = 0; e < g.events.load(); ++e) {
        std::fprintf(f, "%u ", g.frames[e]);
        for (size_t i = start; i < g.ends[e]; ++i) std::fprintf(f, " %02X", g.bytes[i]);
        std::fputc('\n', f);
        start = g.ends[e];
    }
    std::fprintf(f, "# rate %u xruns %llu audio_first_frame %u\n", rate,
                 static_cast<unsigned long long>(g.xruns.load()), g.first_frame);
    std::fclose(f);
    if (!wav.empty()) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        if (SNDFILE* s = sf_open(wav.c_str(), SFM_WRITE, &info)) {
            sf_writef_float(s, g.samples.data(), static_cast<sf_count_t>(g.frames_recorded.load()));
            sf_close(s);
        }
    }
    jack_client_close(g.client);
    return 0;
}
