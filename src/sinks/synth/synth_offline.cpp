#include "sinks/synth/synth_offline.h"

#include <fluidsynth.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "sinks/synth/synth_module.h"


struct SynthOfflineModule {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    uint64_t rendered = 0;  // frames rendered (the synth's own count)
    // One render call's frames: a call of many blocks wakes FluidSynth's
    // voice threads once for all of them.
    static constexpr uint64_t BLOCK = 4096;
    float block_left[BLOCK];
    float block_right[BLOCK];
    // Threaded: the queue in, the frames rendered out (not yet mixed).
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable progressed;
    uint64_t awaited = UINT64_MAX;  // the frame the machine waits for (told only once it is reached)
    std::deque<OfflineMessage> queue;
    bool stopping = false;
    // Frames rendered and not yet mixed: from out_head to the end. Plain
    // arrays, so handing frames over and taking them are copies of whole runs.
    std::vector<float> out_left, out_right;
    size_t out_head = 0;
    uint64_t out_end = 0;  // frames rendered and handed out

    size_t out_frames() const { return out_left.size() - out_head; }
    // Forgets the first n frames waiting.
    void taken(size_t n) {
        out_head += n;
        if (out_head == out_left.size()) {
            out_left.clear();
            out_right.clear();
            out_head = 0;
        } else if (out_head >= 65536) {
            out_left.erase(out_left.begin(), out_left.begin() + static_cast<long>(out_head));
            out_right.erase(out_right.begin(), out_right.begin() + static_cast<long>(out_head));
            out_head = 0;
        }
    }

    ~SynthOfflineModule() {
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> g(lock);
                stopping = true;
            }
            wake.notify_one();
            thread.join();
        }
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

namespace {

// Renders the module to `frame`, handing the frames out.
void advance(SynthOfflineModule& m, uint64_t frame, bool threaded) {
    while (m.rendered < frame) {
        const uint64_t n = std::min<uint64_t>(frame - m.rendered, SynthOfflineModule::BLOCK);
        fluid_synth_write_float(m.synth, static_cast<int>(n), m.block_left, 0, 1, m.block_right, 0, 1);
        m.rendered += n;
        std::unique_lock<std::mutex> g(m.lock, std::defer_lock);
        if (threaded) g.lock();
        m.out_left.insert(m.out_left.end(), m.block_left, m.block_left + n);
        m.out_right.insert(m.out_right.end(), m.block_right, m.block_right + n);
        m.out_end = m.rendered;
        if (threaded) {
            const bool reached = m.out_end >= m.awaited;
            g.unlock();
            if (reached) m.progressed.notify_one();
        }
    }
}

void play(SynthOfflineModule& m, const OfflineMessage& q, bool threaded) {
    advance(m, q.frame, threaded);
    if (!q.render_only) synth_module_play_at(m.synth, 0, q.message);
}

void module_thread(SynthOfflineModule* m) {
    std::unique_lock<std::mutex> g(m->lock);
    for (;;) {
        m->wake.wait(g, [m] { return m->stopping || !m->queue.empty(); });
        if (m->queue.empty()) return;
        std::deque<OfflineMessage> batch;
        batch.swap(m->queue);
        g.unlock();
        for (const OfflineMessage& q : batch) play(*m, q, true);
        g.lock();
    }
}

void send(SynthOfflineModule& m, OfflineMessage q) {
    {
        std::lock_guard<std::mutex> g(m.lock);
        m.queue.push_back(std::move(q));
    }
    m.wake.notify_one();
}

OfflineMessage keep(uint64_t frame, const MidiMessage& message) {
    OfflineMessage q;
    q.frame = frame;
    q.message = message;
    q.bytes.assign(message.bytes, message.bytes + message.length);
    q.message.bytes = q.bytes.data();
    return q;
}

}  // namespace

SynthOffline::SynthOffline() = default;
SynthOffline::~SynthOffline() = default;

int SynthOffline::open(const SynthOfflineOptions& o, AudioFile* audio) {
    audio_ = audio;
    lag_ = o.rate / 4;
    threaded_ = o.threads > 1;
    // Each module's voices over up to 6 threads: past that, waking them for
    // every few blocks costs more than they save (measured on dense songs).
    const int cores = std::max(1, std::min(o.threads - 1, 6));
    int loaded = 0;
    for (int i = 0; i < 2; ++i) {
        modules_[i] = std::make_unique<SynthOfflineModule>();
        SynthOfflineModule& m = *modules_[i];
        m.settings = new_fluid_settings();
        if (!m.settings) return -1;
        fluid_settings_setint(m.settings, "synth.midi-channels", CHANNELS_PER_MODULE);
        fluid_settings_setstr(m.settings, "synth.midi-bank-select", "gs");
        fluid_settings_setnum(m.settings, "synth.sample-rate", o.rate);
        fluid_settings_setnum(m.settings, "synth.gain", o.gain);
        fluid_settings_setint(m.settings, "synth.cpu-cores", threaded_ ? cores : 1);
        m.synth = new_fluid_synth(m.settings);
        if (!m.synth) return -1;
        int here = 0;
        for (const std::string& path : o.fonts) {
            if (fluid_synth_sfload(m.synth, path.c_str(), 1) != FLUID_FAILED) ++here;
        }
        synth_module_reset_at(m.synth, 0);
        if (i == 0) loaded = here;
    }
    if (threaded_) {
        for (auto& m : modules_) m->thread = std::thread(module_thread, m.get());
    }
    return loaded;
}

void SynthOffline::ask(int module, OfflineMessage q) {
    sent_[module] = q.frame;
    if (threaded_) {
        // The machine keeps within a quarter second of the module's sound,
        // so its time (the progress shown, the messages held) is the render's.
        const uint64_t frame = q.frame;
        SynthOfflineModule& m = *modules_[module];
        send(m, std::move(q));
        if (frame > m.out_end + lag_) {
            std::unique_lock<std::mutex> g(m.lock);
            m.awaited = frame - lag_ / 2;
            m.progressed.wait(g, [&] { return m.out_end >= m.awaited; });
            m.awaited = UINT64_MAX;
        }
    } else {
        play(*modules_[module], q, false);
    }
}

void SynthOffline::take(uint64_t frame, const MidiMessage& message) {
    const int module = synth_module_of(message) & 1;
    // The other module keeps up, so what both rendered is written as it
    // comes (a module without messages would hold every frame back).
    const int other = 1 - module;
    if (frame > sent_[other] + 4096) {
        OfflineMessage q;
        q.frame = frame;
        q.render_only = true;
        ask(other, std::move(q));
    }
    if (threaded_) {
        ask(module, keep(frame, message));
    } else {
        OfflineMessage q;
        q.frame = frame;
        q.message = message;
        ask(module, std::move(q));
    }
    if (++since_drain_ >= 64) drain_to(audio_);
}

void SynthOffline::drain_to(AudioFile* audio) {
    since_drain_ = 0;
    if (!audio) return;
    SynthOfflineModule& a = *modules_[0];
    SynthOfflineModule& b = *modules_[1];
    std::unique_lock<std::mutex> ga(a.lock, std::defer_lock), gb(b.lock, std::defer_lock);
    if (threaded_) std::lock(ga, gb);
    const size_t n = std::min(a.out_frames(), b.out_frames());
    left_.resize(n);
    right_.resize(n);
    const float* al = a.out_left.data() + a.out_head;
    const float* ar = a.out_right.data() + a.out_head;
    const float* bl = b.out_left.data() + b.out_head;
    const float* br = b.out_right.data() + b.out_head;
    for (size_t i = 0; i < n; ++i) {
        left_[i] = al[i] + bl[i];
        right_[i] = ar[i] + br[i];
    }
    a.taken(n);
    b.taken(n);
    if (threaded_) {
        ga.unlock();
        gb.unlock();
    }
    if (n > 0) audio_file_write(*audio, left_.data(), right_.data(), n);
    written_ += n;
}

void SynthOffline::finish(uint64_t frame) {
    for (int i = 0; i < 2; ++i) {
        OfflineMessage q;
        q.frame = frame;
        q.render_only = true;
        ask(i, std::move(q));
    }
    if (threaded_) {
        for (auto& m : modules_) {
            std::unique_lock<std::mutex> g(m->lock);
            m->awaited = frame;
            m->progressed.wait(g, [&] { return m->out_end >= m->awaited; });
            m->awaited = UINT64_MAX;
        }
    }
    drain_to(audio_);
}
