#include "sinks/synth/synth_preload.h"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/child_output.h"
#include "common/log.h"

namespace {

// How often the thread looks for a stop or a newer song while it waits.
constexpr int LOOK_MS = 20;

bool loader_ready(SynthPreload& p) {
    if (p.loader) return true;
    p.loader_settings = new_fluid_settings();
    if (!p.loader_settings) return false;
    // Only a part to select presets on: no voices worth the name, no effects.
    fluid_settings_setint(p.loader_settings, "synth.midi-channels", 16);
    fluid_settings_setint(p.loader_settings, "synth.polyphony", 16);
    fluid_settings_setint(p.loader_settings, "synth.reverb.active", 0);
    fluid_settings_setint(p.loader_settings, "synth.chorus.active", 0);
    fluid_settings_setint(p.loader_settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(p.loader_settings, "synth.lock-memory", 0);
    fluid_settings_setint(p.loader_settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setstr(p.loader_settings, "synth.midi-bank-select", "gs");
    p.loader = new_fluid_synth(p.loader_settings);
    if (!p.loader) return false;
    // The same fonts in the same order as the live synth: the same preset
    // answers the same bank and program, and the same samples make the
    // same cache entries. No part selects a preset on loading (resolve
    // selects each): the reset presets' samples would be read again beside
    // the live synth reading the same ones at the start.
    p.loader_ids.clear();
    p.live_ids.clear();
    for (const std::string& path : p.live->fonts) {
        int id = fluid_synth_sfload(p.loader, path.c_str(), 0);
        if (id != FLUID_FAILED) p.loader_ids.push_back(id);
    }
    return true;
}

// Pairs each of the loader's fonts with the live synth's of the same file.
void pair_fonts(SynthPreload& p) {
    if (!p.live_ids.empty() || p.loader_ids.empty()) return;
    for (int id : p.loader_ids) {
        const char* name = fluid_sfont_get_name(fluid_synth_get_sfont_by_id(p.loader, id));
        int live_id = -1;
        for (int i = 0, n = fluid_synth_sfcount(p.live->synth); i < n; ++i) {
            fluid_sfont_t* font = fluid_synth_get_sfont(p.live->synth, i);
            if (std::strcmp(fluid_sfont_get_name(font), name) == 0) live_id = fluid_sfont_get_id(font);
        }
        p.live_ids.push_back(live_id);
    }
}

int live_id_of(const SynthPreload& p, int loader_id) {
    for (size_t i = 0; i < p.loader_ids.size(); ++i) {
        if (p.loader_ids[i] == loader_id) return p.live_ids[i];
    }
    return -1;
}

// The preset the synth picks for a program, found as a part of the live
// synth finds it (kind, the reset's bank, then the bank select), on the
// loader's part 1; selecting it there reads its samples into the cache.
bool resolve(SynthPreload& p, const SynthProgram& s, SynthPin* pin) {
    fluid_synth_t* l = p.loader;
    fluid_synth_set_channel_type(l, 0, s.drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    fluid_synth_bank_select(l, 0, s.drum ? 128 : 0);
    fluid_synth_cc(l, 0, 0, s.bank_msb);
    fluid_synth_cc(l, 0, 32, s.bank_lsb);
    fluid_synth_program_change(l, 0, s.program);
    fluid_preset_t* preset = fluid_synth_get_channel_preset(l, 0);
    if (!preset) return false;
    pin->sfont_id = live_id_of(p, fluid_sfont_get_id(fluid_preset_get_sfont(preset)));
    pin->bank = fluid_preset_get_banknum(preset);
    pin->program = fluid_preset_get_num(preset);
    return pin->sfont_id >= 0;
}

bool live_ready(const SynthPreload& p) { return p.live->ready.load(std::memory_order_acquire) && p.live->synth; }

// True when the thread should give up what it does: a stop, or another song.
bool called_away(SynthPreload& p) {
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.stopping || (!p.asked.song.empty() && p.asked.song != p.listed);
}

// quelp-render --programs: this thread blocks every signal, the child
// starts with none blocked.
pid_t spawn_lister(const SynthPreloadAsk& ask, int* fd) {
    std::vector<std::string> words = {"--programs"};
    words.insert(words.end(), ask.options.begin(), ask.options.end());
    words.push_back(ask.song);
    return child_output_spawn(ask.render, words, fd);
}

// Waits for the live synth's fonts; false when called away first.
bool wait_live(SynthPreload& p) {
    while (!live_ready(p)) {
        if (called_away(p)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(LOOK_MS / 4));
    }
    return true;
}

// Lists one song's programs with quelp-render and pins each as it comes.
void list_song(SynthPreload& p, const SynthPreloadAsk& ask) {
    const auto began = std::chrono::steady_clock::now();
    int fd = -1;
    const pid_t child = spawn_lister(ask, &fd);
    if (child < 0) return;
    const unsigned song = ++p.songs;
    // The loader synth's fonts load while the song is being listed (and
    // the live synth's, at the start).
    loader_ready(p);
    std::string pending;
    bool complete = false;
    int pinned = 0, programs = 0;
    bool away = false;
    for (;;) {
        if (called_away(p)) {
            away = true;
            break;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, LOOK_MS) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (line.find("\"end\"") != std::string::npos) {
                complete = line.find("\"complete\": true") != std::string::npos;
                continue;
            }
            std::vector<SynthProgram> one;
            if (!synth_programs_parse("{\"programs\": [" + line + "]}", one) || one.empty()) continue;
            ++programs;
            if (!wait_live(p)) {
                away = true;
                break;
            }
            pinned += synth_preload_pin(p, one, song);
        }
        if (away) break;
    }
    close(fd);
    if (away) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (complete && !away) synth_preload_release(p, song);
    synth_preload_drop_loader(p);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    dev_warn("synth: %d programs of %s listed, %d presets newly pinned, in %.0f ms%s; the longest pin held the synth "
             "%.3f ms",
             programs, ask.song.c_str(), pinned, ms, complete ? "" : " (list not complete)",
             static_cast<double>(p.longest_pin_ns) / 1e6);
}

void run(SynthPreload& p) {
    // Signals are the foreground's.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "quelp-preload");
    // At the player's own priority, not below it as the SoundFont loader:
    // a pin holds the live synth's lock, and a thread of low priority on a
    // busy machine would be held up longer while it has it.
    for (;;) {
        SynthPreloadAsk ask;
        {
            std::unique_lock<std::mutex> lock(p.mutex);
            p.wake.wait(lock, [&] { return p.stopping || (!p.asked.song.empty() && p.asked.song != p.listed); });
            if (p.stopping) return;
            ask = p.asked;
            p.listed = ask.song;
        }
        list_song(p, ask);
    }
}

}  // namespace

std::unique_ptr<SynthPreload> synth_preload_start(SynthLive& live, bool with_thread) {
    auto p = std::make_unique<SynthPreload>();
    p->live = &live;
    if (with_thread) {
        SynthPreload* raw = p.get();
        p->thread = std::thread([raw] { run(*raw); });
    }
    return p;
}

void synth_preload_song(SynthPreload& p, const SynthPreloadAsk& ask) {
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.asked = ask;
    }
    p.wake.notify_one();
}

void synth_preload_stop(SynthPreload& p) {
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.stopping = true;
    }
    p.wake.notify_one();
    if (p.thread.joinable()) p.thread.join();
    synth_preload_drop_loader(p);
}

int synth_preload_pin(SynthPreload& p, const std::vector<SynthProgram>& programs, unsigned song) {
    if (!live_ready(p) || !loader_ready(p)) return 0;
    pair_fonts(p);
    std::vector<SynthProgram> all = programs;
    // The presets every reset selects, a melodic part's and the rhythm
    // part's, stay pinned from the first list on.
    const bool resets_pinned = std::any_of(p.pins.begin(), p.pins.end(), [](const SynthPin& x) { return x.song == 0; });
    if (!resets_pinned) {
        SynthProgram melodic, drum;
        drum.drum = true;
        all.push_back(melodic);
        all.push_back(drum);
    }
    int added = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        SynthPin pin;
        if (!resolve(p, all[i], &pin)) continue;
        pin.song = i < programs.size() ? song : 0;
        auto it = std::find(p.pins.begin(), p.pins.end(), pin);
        if (it != p.pins.end()) {
            if (it->song != 0) it->song = std::max(it->song, pin.song);
            continue;
        }
        // The samples are in the cache by now: the live synth is held for
        // its own copy of their tables, not for reading the disk. Its lock
        // does not lend this thread the priority of the device's thread that
        // may wait on it, so the pin runs at a real-time priority of its own
        // where the host grants one, and no other thread holds it up.
        const auto began = std::chrono::steady_clock::now();
        sched_param rt{};
        rt.sched_priority = 1;
        const bool raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
        const int pinned = fluid_synth_pin_preset(p.live->synth, pin.sfont_id, pin.bank, pin.program);
        if (raised) {
            sched_param normal{};
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        }
        p.longest_pin_ns = std::max<int64_t>(
            p.longest_pin_ns,
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count());
        if (pinned != FLUID_OK) continue;
        p.pins.push_back(pin);
        ++added;
    }
    return added;
}

void synth_preload_release(SynthPreload& p, unsigned song) {
    if (!live_ready(p)) return;
    for (auto it = p.pins.begin(); it != p.pins.end();) {
        if (it->song != 0 && it->song < song) {
            fluid_synth_unpin_preset(p.live->synth, it->sfont_id, it->bank, it->program);
            it = p.pins.erase(it);
        } else {
            ++it;
        }
    }
}

void synth_preload_drop_loader(SynthPreload& p) {
    if (p.loader) delete_fluid_synth(p.loader);
    if (p.loader_settings) delete_fluid_settings(p.loader_settings);
    p.loader = nullptr;
    p.loader_settings = nullptr;
    // The loader's font tables are large: give their memory back.
    malloc_trim(0);
}
