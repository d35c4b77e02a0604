#include "host/song_list.h"

#include <cctype>
#include <cstdlib>

namespace {

// Fisher-Yates with the generator's own numbers, so a seed gives the same
// order with any standard library.
void shuffle_order(SongList& list) {
    for (size_t i = list.order.size(); i > 1; --i) {
        const size_t j = list.random() % i;
        std::swap(list.order[i - 1], list.order[j]);
    }
}

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

bool is_repeat_option(const std::string& word) { return word == "-R" || word == "-r"; }


HostCommandLine host_command_line(const std::vector<std::string>& words) {
    HostCommandLine c;
    bool only_songs = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (only_songs || w.empty() || w[0] != '-') {
            c.words.push_back({w, true});
            c.songs.push_back(w);
            continue;
        }
        if (w == "--") {
            only_songs = true;
        } else if (w == "--shuffle") {
            c.shuffle = true;
        } else if (w.compare(0, 10, "--shuffle=") == 0) {
            const std::string seed = w.substr(10);
            if (!all_digits(seed) || seed.size() > 9) {
                c.error = "--shuffle=SEED: the seed is a whole number, not '" + seed + "'";
                return c;
            }
            c.shuffle = true;
            c.seed_given = true;
            c.seed = static_cast<uint32_t>(std::strtoul(seed.c_str(), nullptr, 10));
        } else if (w == "--repeat") {
            c.repeat = true;
        } else if (w == "--start" || w.compare(0, 8, "--start=") == 0) {
            std::string value;
            if (w == "--start") {
                if (i + 1 >= words.size()) {
                    c.error = "--start needs a time (seconds, or M:SS)";
                    return c;
                }
                value = words[++i];
            } else {
                value = w.substr(8);
            }
            c.start_s = parse_play_time(value);
            if (c.start_s < 0) {
                c.error = "--start: '" + value + "' is no time (seconds, or M:SS)";
                return c;
            }
        } else {
            c.words.push_back({w, false});
            c.options.push_back(w);
        }
    }
    return c;
}

void song_list_start(SongList& list, size_t count, bool shuffle, uint32_t seed, bool repeat) {
    list.order.clear();
    for (size_t i = 0; i < count; ++i) list.order.push_back(i);
    list.position = 0;
    list.repeat = repeat;
    list.shuffle = shuffle;
    list.random.seed(seed);
    if (shuffle) shuffle_order(list);
}

size_t song_list_current(const SongList& list) { return list.order.empty() ? 0 : list.order[list.position]; }

bool song_list_next(SongList& list) {
    if (list.position + 1 < list.order.size()) {
        ++list.position;
        return true;
    }
    if (!list.repeat || list.order.empty()) return false;
    list.position = 0;
    if (list.shuffle) shuffle_order(list);
    return true;
}

void song_list_previous(SongList& list) {
    if (list.position > 0) --list.position;
}
