// A private JACK server for a test: `jackd -d dummy` under a name of its
// own (JACK_DEFAULT_SERVER, set for this process while it runs, with
// JACK_NO_START_SERVER=1 so that nothing starts another), waited for until
// a client connects, stopped by its PID. And a real JACK client that
// records every MIDI event it receives with its frame.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

class JackTestServer {
public:
    // Starts the server; running() tells whether it came up (jackd missing: no).
    explicit JackTestServer(int rate = 48000, int period = 256) {
        jack_set_error_function([](const char*) {});  // the probes' "cannot connect" lines
        jack_set_info_function([](const char*) {});
        name_ = "quelp-test-" + std::to_string(getpid()) + "-" + std::to_string(counter()++);
        if (const char* was = std::getenv("JACK_DEFAULT_SERVER")) saved_ = was, had_ = true;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        rate_ = rate;
        period_ = period;
        // Servers started at the same moment sometimes end at once (they
        // race for JACK's registry): one that ends before a client connects
        // is started again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (launch()) break;
            if (pid_ > 0) end(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + 100 * attempt));
        }
    }
    ~JackTestServer() {
        stop();
        if (had_) {
            setenv("JACK_DEFAULT_SERVER", saved_.c_str(), 1);
        } else {
            unsetenv("JACK_DEFAULT_SERVER");
        }
    }
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    bool running() const { return up_; }
    const std::string& name() const { return name_; }
    // Stops the server and waits for it. After SIGKILL (as if it crashed)
    // the name is started once more and stopped cleanly: a killed server
    // leaves its entry in JACK's registry of servers, which holds eight, and
    // its clients' semaphores.
    void stop(int sig = SIGTERM) {
        if (pid_ <= 0) return;
        end(sig);
        reclaim(sig == SIGKILL);
    }

private:
    // After a kill, starts and stops the name once more in a shell of its
    // own (this process's JACK library still holds the clients of the killed
    // server); then removes the semaphores of clients that did not close.
    void reclaim(bool killed) {
        const std::string script =
            std::string(killed ? "" : "exit_early=1; ") +
            "[ -n \"$exit_early\" ] || { jackd -t 2000 -d dummy -r " + std::to_string(rate_) + " -p " + std::to_string(period_) +
            " >/dev/null 2>&1 & p=$!; for i in $(seq 400); do jack_lsp >/dev/null 2>&1 && break; "
            "kill -0 $p 2>/dev/null || break; sleep 0.025; done; kill -TERM $p; wait $p; }; "
            "rm -f /dev/shm/jack_sem.*_" + name_ + "_*";
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int st = 0;
        if (child > 0) waitpid(child, &st, 0);
    }
    void end(int sig) {
        kill(pid_, sig);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        up_ = false;
    }
    bool launch() {
        const std::string r = std::to_string(rate_), p = std::to_string(period_);
        pid_ = fork();
        if (pid_ == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            // -t: a client held up on a busy machine (a sanitizer build)
            // is not dropped as one that stopped answering.
            execlp("jackd", "jackd", "-t", "2000", "-d", "dummy", "-r", r.c_str(), "-p", p.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Poll until a client connects (about 0.15 s on an idle machine).
        for (int i = 0; i < 400 && pid_ > 0; ++i) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("quelp-test-probe", JackNoStartServer, &status)) {
                jack_client_close(c);
                up_ = true;
                break;
            }
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return up_;
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string name_, saved_;
    int rate_ = 48000, period_ = 256;
    bool had_ = false;
    bool up_ = false;
    pid_t pid_ = -1;
};

// A client "rec" with one MIDI input port "rec:in" that records each event's
// absolute frame and bytes (into room reserved beforehand: the process
// callback allocates nothing).
class JackRecorder {
public:
    struct Event {
        uint32_t frame;
        std::vector<uint8_t> bytes;
    };
    explicit JackRecorder(size_t room = 200'000) : events_(room) {
        for (Event& e : events_) e.bytes.reserve(64);
        // A server held up on a busy machine may let an opening time out.
        for (int attempt = 0; attempt < 5 && !client_; ++attempt) {
            jack_status_t status{};
            client_ = jack_client_open("rec", JackNoStartServer, &status);
        }
        if (!client_) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, process, this);
        jack_activate(client_);
    }
    ~JackRecorder() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && port_; }
    std::string port_name() const { return jack_port_name(port_); }
    size_t count() const { return count_.load(); }
    // The events so far (call when no more come, or after wait_for).
    std::vector<Event> events() const { return {events_.begin(), events_.begin() + count_.load()}; }
    // Waits, polling, until n events came (at most timeout_ms); true if they did.
    bool wait_for(size_t n, int timeout_ms = 10'000) const {
        for (int waited = 0; waited < timeout_ms; waited += 5) {
            if (count_.load() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return count_.load() >= n;
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto& r = *static_cast<JackRecorder*>(arg);
        void* buffer = jack_port_get_buffer(r.port_, frames);
        const jack_nframes_t cycle = jack_last_frame_time(r.client_);
        const uint32_t n = jack_midi_get_event_count(buffer);
        size_t at = r.count_.load();
        for (uint32_t i = 0; i < n && at < r.events_.size(); ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0) continue;
            r.events_[at].frame = cycle + e.time;
            r.events_[at].bytes.assign(e.buffer, e.buffer + e.size);
            ++at;
        }
        r.count_.store(at);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<Event> events_;
    std::atomic<size_t> count_{0};
};
