#include "host/status/song_length.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>
#include <nlohmann/json.hpp>

#include "common/child_output.h"

namespace {

// A measurement that takes longer than this is given up: the length stays unknown.
constexpr int64_t PROBE_LIMIT_MS = 60'000;

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first object in `j` (itself or nested) that has a "length_s" member:
// a number, or null for a song that does not end within the measured time
// (then only a song that loops forever has a length to show, its pass).
const nlohmann::json* find_length(const nlohmann::json& j) {
    if (j.is_object()) {
        auto it = j.find("length_s");
        auto forever = j.find("loops_forever");
        const bool loops = forever != j.end() && forever->is_boolean() && forever->get<bool>();
        if (it != j.end() && (it->is_number() || (it->is_null() && loops))) return &j;
    }
    if (j.is_structured()) {
        for (const auto& item : j) {
            if (const nlohmann::json* found = find_length(item)) return found;
        }
    }
    return nullptr;
}

double number_or_zero(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : 0;
}

bool start_child(LengthProbe& p, const std::string& song) {
    std::vector<std::string> words = {"--info", "--json"};
    words.insert(words.end(), p.options.begin(), p.options.end());
    words.push_back(song);
    int fd = -1;
    const pid_t pid = child_output_spawn(p.render, words, &fd);
    if (pid < 0) return false;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    p.child = pid;
    p.fd = fd;
    p.answer.clear();
    p.asking = song;
    p.started_ms = steady_ms();
    return true;
}

// Reads what the child wrote; true once it has closed its output.
bool read_answer(LengthProbe& p) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(p.fd, buf, sizeof buf);
        if (n > 0) {
            if (p.answer.size() < (1u << 20)) p.answer.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return true;
        return errno != EAGAIN && errno != EINTR;
    }
}

void end_child(LengthProbe& p, bool kill_it) {
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    if (p.child > 0) {
        if (kill_it) kill(p.child, SIGKILL);
        int status = 0;
        while (waitpid(p.child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    p.child = -1;
    p.asking.clear();
}

}  // namespace

bool song_length_parse(const std::string& json, SongLength& out) {
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded()) return false;
    out = SongLength{};
    if (j.is_object()) {
        auto left_out = j.find("tracks_left_out");
        if (left_out != j.end() && left_out->is_boolean() && left_out->get<bool>()) {
            out.tracks_played = static_cast<int>(number_or_zero(j, "track_count"));
            out.file_tracks = static_cast<int>(number_or_zero(j, "file_track_count"));
        }
    }
    const nlohmann::json* o = find_length(j);
    if (!o) return false;
    out.known = true;
    out.length_s = number_or_zero(*o, "length_s");
    out.intro_s = number_or_zero(*o, "intro_s");
    out.pass_s = number_or_zero(*o, "pass_s");
    auto forever = o->find("loops_forever");
    out.loops_forever = forever != o->end() && forever->is_boolean() && forever->get<bool>();
    return true;
}

SongLength length_probe_get(LengthProbe& p, const std::string& song) {
    if (song.empty()) return SongLength{};
    if (p.child > 0) {
        if (read_answer(p)) {
            SongLength length;
            song_length_parse(p.answer, length);
            p.known[p.asking] = length;  // unknown stays unknown: not asked again
            end_child(p, false);
        } else if (steady_ms() - p.started_ms > PROBE_LIMIT_MS) {
            p.known[p.asking] = SongLength{};
            end_child(p, true);
        }
    }
    auto it = p.known.find(song);
    if (it != p.known.end()) return it->second;
    if (p.child > 0 && p.asking != song) end_child(p, true);  // another song plays now
    if (p.child <= 0 && !start_child(p, song)) p.known[song] = SongLength{};
    return SongLength{};
}

void length_probe_stop(LengthProbe& p) {
    if (p.child > 0) end_child(p, true);
}
