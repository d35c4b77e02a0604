#include "render/render_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "render/render_args.h"
#include "render/render_play.h"
#include "render/render_progress.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

volatile std::sig_atomic_t g_signal = 0;

void note_signal(int sig) { g_signal = sig; }

void watch_signals(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}


// One song of the batch and its child process.
struct BatchSong {
    std::string song;  // as named
    std::string out;   // its output file
    pid_t pid = -1;
    int err_fd = -1;       // the child's standard error
    int progress_fd = -1;  // the child's progress lines
    std::string err;       // what it wrote there
    std::string progress;  // a progress line not yet whole
    double length_s = -1;  // where its render ends; < 0: not known
    double at_s = 0;       // how far it is
    double started_s = 0;
    int code = -1;         // its exit code once it ended
};

struct Batch {
    const RenderPlayArgs* args = nullptr;
    int jobs = 1;
    std::vector<BatchSong> songs;
    size_t next = 0;  // the next song to start
    int running = 0;
    int done = 0;
    int failed = 0;
    bool bar = false;    // the progress line on a terminal
    bool plain = false;  // a line per song (standard error is no terminal)
    bool shown = false;  // the bar is on the screen
    double started_s = 0;
    double next_draw_s = 0;
};

[[noreturn]] void run_child(const Batch& b, size_t i, int err_w, int progress_w) {
    watch_signals(SIG_DFL);
    dup2(err_w, STDERR_FILENO);
    close(err_w);
    RenderPlayArgs one = *b.args;
    one.out_dir.clear();
    one.out = b.songs[i].out;
    one.songs = {b.songs[i].song};
    one.words = render_song_words(one.options, one.songs.front());
    one.quiet = true;
    one.progress_fd = progress_w;
    // The cores shared among the songs rendering at once.
    if (one.threads == 0) one.threads = std::max(1, render_cores() / std::max(1, b.jobs));
    const int code = render_song(one);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

bool start_song(Batch& b, size_t i) {
    BatchSong& s = b.songs[i];
    int err[2], progress[2];
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    if (pipe2(progress, O_CLOEXEC) != 0) {
        close(err[0]);
        close(err[1]);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    s.pid = fork();
    if (s.pid == 0) {
        close(err[0]);
        close(progress[0]);
        run_child(b, i, err[1], progress[1]);
    }
    close(err[1]);
    close(progress[1]);
    if (s.pid < 0) {
        close(err[0]);
        close(progress[0]);
        return false;
    }
    s.err_fd = err[0];
    s.progress_fd = progress[0];
    s.started_s = render_clock_s();
    ++b.running;
    return true;
}

void take_progress(BatchSong& s, const char* bytes, size_t n) {
    s.progress.append(bytes, n);
    size_t eol;
    while ((eol = s.progress.find('\n')) != std::string::npos) {
        const std::string line = s.progress.substr(0, eol);
        s.progress.erase(0, eol + 1);
        if (line.size() < 3) continue;
        const double v = std::atof(line.c_str() + 2);
        if (line[0] == 'L') s.length_s = v;
        if (line[0] == 'T') s.at_s = std::max(s.at_s, v);
    }
}

// Reads what is there on fd into the song; false at its end.
bool read_from(BatchSong& s, int fd) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    if (fd == s.err_fd) {
        s.err.append(buffer, static_cast<size_t>(n));
    } else {
        take_progress(s, buffer, static_cast<size_t>(n));
    }
    return true;
}

RenderProgress progress_of(const Batch& b) {
    RenderProgress p;
    p.total = static_cast<int>(b.songs.size());
    p.done = b.done;
    p.started_s = b.started_s;
    double known = 0;
    int lengths = 0;
    for (const BatchSong& s : b.songs) {
        if (s.code >= 0 || s.pid > 0) p.music_s += s.at_s;
        if (s.pid > 0 && s.code < 0) p.current.push_back(render_song_stem(s.song));
        const double length = s.code >= 0 ? s.at_s : s.length_s;
        if ((s.code >= 0 && s.code == 0) || (s.code < 0 && s.length_s >= 0)) {
            known += length;
            ++lengths;
        }
    }
    if (lengths == 0) return p;
    const double typical = known / lengths;
    p.left_s = 0;
    for (const BatchSong& s : b.songs) {
        if (s.code >= 0) continue;
        const double length = s.length_s >= 0 ? s.length_s : typical;
        p.left_s += std::max(length - s.at_s, 0.0);
    }
    return p;
}

void draw(Batch& b, bool now) {
    if (!b.bar) return;
    const double t = render_clock_s();
    if (!now && t < b.next_draw_s) return;
    b.next_draw_s = t + 0.1;
    render_progress_draw(render_progress_text(progress_of(b), t, render_terminal_width()));
    b.shown = true;
}

// Tells lines above the bar, which is drawn again after them.
void tell(Batch& b, const std::string& text) {
    if (b.shown) render_progress_clear();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    b.shown = false;
}

// The song's messages, each under its name, and for a failed song the code.
void tell_ended(Batch& b, const BatchSong& s) {
    std::string text;
    const std::string name = "quelp-render: " + s.song + ": ";
    size_t at = 0;
    while (at < s.err.size()) {
        size_t eol = s.err.find('\n', at);
        if (eol == std::string::npos) eol = s.err.size();
        std::string line = s.err.substr(at, eol - at);
        at = eol + 1;
        if (line.rfind("quelp-render: ", 0) == 0) line.erase(0, 14);
        if (line.rfind(s.song + ": ", 0) == 0) line.erase(0, s.song.size() + 2);  // named once
        if (!line.empty()) text += name + line + "\n";
    }
    char line[512];
    if (s.code != 0) {
        std::snprintf(line, sizeof line, "%sfailed (exit %d); %s not written\n", name.c_str(), s.code,
                      s.out.c_str());
        text += line;
    } else if (b.plain && !b.args->quiet) {
        const double took = render_clock_s() - s.started_s;
        std::snprintf(line, sizeof line, "quelp-render: %d/%zu %s -> %s (%.1f s of music in %.1f s, %.1fx)\n",
                      b.done, b.songs.size(), s.song.c_str(), s.out.c_str(), s.at_s, took,
                      took > 0 ? s.at_s / took : 0.0);
        text += line;
    }
    if (!text.empty()) tell(b, text);
}

void end_song(Batch& b, BatchSong& s) {
    int status = 0;
    while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    s.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    if (s.code == 0 && s.length_s > s.at_s) s.at_s = s.length_s;
    --b.running;
    ++b.done;
    if (s.code != 0) ++b.failed;
    tell_ended(b, s);
}

// Waits for output of the running songs (at most 100 ms) and takes it in.
void take_output(Batch& b) {
    std::vector<pollfd> fds;
    std::vector<BatchSong*> owners;
    for (BatchSong& s : b.songs) {
        for (int fd : {s.err_fd, s.progress_fd}) {
            if (fd < 0) continue;
            fds.push_back({fd, POLLIN, 0});
            owners.push_back(&s);
        }
    }
    if (poll(fds.data(), fds.size(), 100) <= 0) return;
    for (size_t k = 0; k < fds.size(); ++k) {
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        BatchSong& s = *owners[k];
        if (read_from(s, fds[k].fd)) continue;
        close(fds[k].fd);
        (fds[k].fd == s.err_fd ? s.err_fd : s.progress_fd) = -1;
        if (s.err_fd < 0 && s.progress_fd < 0) end_song(b, s);
    }
}

// A signal to the batch ends every song (each removes its file) and then
// the batch, as the signal would have.
[[noreturn]] void stop_for_signal(Batch& b, int sig) {
    for (BatchSong& s : b.songs) {
        if (s.pid > 0 && s.code < 0) kill(s.pid, sig);
    }
    for (BatchSong& s : b.songs) {
        if (s.pid > 0 && s.code < 0) waitpid(s.pid, nullptr, 0);
    }
    if (b.shown) render_progress_clear();
    watch_signals(SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace

std::vector<std::string> render_batch_outputs(const std::vector<std::string>& songs, const std::string& dir,
                                              const std::string& ext) {
    std::vector<std::string> outs;
    std::set<std::string> taken;
    const std::string folder = dir.back() == '/' ? dir : dir + "/";
    for (const std::string& song : songs) {
        const std::string stem = render_song_stem(song);
        std::string name = stem + "." + ext;
        for (int n = 2; taken.count(lower(name)); ++n) name = stem + "-" + std::to_string(n) + "." + ext;
        taken.insert(lower(name));
        outs.push_back(folder + name);
    }
    return outs;
}

int render_batch(const RenderPlayArgs& args) {
    std::error_code ec;
    std::filesystem::create_directories(args.out_dir, ec);
    if (!std::filesystem::is_directory(args.out_dir, ec)) {
        std::fprintf(stderr, "quelp-render: %s: cannot make the output folder\n", args.out_dir.c_str());
        return 1;
    }
    Batch b;
    b.args = &args;
    const std::vector<std::string> outs =
        render_batch_outputs(args.songs, args.out_dir, args.format.empty() ? "wav" : args.format);
    b.songs.resize(args.songs.size());
    for (size_t i = 0; i < args.songs.size(); ++i) {
        b.songs[i].song = args.songs[i];
        b.songs[i].out = outs[i];
    }
    const int jobs = args.jobs > 0 ? args.jobs : render_cores();
    b.jobs = std::min<int>(jobs, static_cast<int>(b.songs.size()));
    b.bar = !args.quiet && isatty(STDERR_FILENO);
    b.plain = !isatty(STDERR_FILENO);
    b.started_s = render_clock_s();
    watch_signals(note_signal);
    while (b.done < static_cast<int>(b.songs.size())) {
        if (g_signal) stop_for_signal(b, g_signal);
        while (b.running < jobs && b.next < b.songs.size()) {
            BatchSong& s = b.songs[b.next++];
            if (!start_song(b, b.next - 1)) {
                s.code = 1;
                s.err = "cannot start a process for it\n";
                ++b.done;
                ++b.failed;
                tell_ended(b, s);
            }
        }
        take_output(b);
        draw(b, false);
    }
    watch_signals(SIG_DFL);
    if (b.shown) render_progress_clear();
    if (b.songs.size() == 1) return b.songs.front().code;
    if (b.failed > 0 && !args.quiet) {
        std::fprintf(stderr, "quelp-render: %d of %zu songs failed\n", b.failed, b.songs.size());
    }
    return b.failed > 0 ? RENDER_EXIT_SOME_FAILED : 0;
}

int render_each_in_child(size_t count, int (*one)(void* ctx, size_t i), void* ctx, bool one_line) {
    int first = 0;
    for (size_t i = 0; i < count; ++i) {
        int out[2] = {-1, -1};
        if (one_line && pipe(out) != 0) return 1;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (one_line) {
                close(out[0]);
                dup2(out[1], STDOUT_FILENO);
                close(out[1]);
            }
            const int code = one(ctx, i);
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(code);
        }
        if (one_line) {
            close(out[1]);
            // JSON holds no line break inside a string (it is escaped there):
            // the ones between its members become spaces.
            std::string text;
            char buffer[4096];
            ssize_t n;
            while ((n = read(out[0], buffer, sizeof buffer)) != 0) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                text.append(buffer, static_cast<size_t>(n));
            }
            close(out[0]);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            std::replace(text.begin(), text.end(), '\n', ' ');
            if (!text.empty()) std::printf("%s\n", text.c_str());
            std::fflush(stdout);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0) return 1;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (first == 0) first = code;
    }
    return first;
}
