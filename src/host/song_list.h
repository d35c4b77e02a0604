// The quelp command line's host words and the run's list of songs: the
// words the emulated PC-98 never sees (--shuffle, --repeat, --start, "--")
// are taken out here, and several song files become a list the host plays
// one after another, each as the player's own single-song run.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/play_time.h"

struct HostCommandLine {
    // The words for the player, in the order given: each with whether it
    // names a song (a word not beginning with "-", or any word after "--").
    struct Word {
        std::string text;
        bool song;
    };
    std::vector<Word> words;
    std::vector<std::string> songs;    // the song words, in order
    std::vector<std::string> options;  // the option words, in order
    bool shuffle = false;
    uint32_t seed = 0;  // --shuffle=SEED; otherwise drawn at random
    bool seed_given = false;
    bool repeat = false;   // --repeat
    double start_s = 0;    // --start TIME
    std::string error;     // a host option that cannot be used: why
};

// Splits the words after the program's name.
HostCommandLine host_command_line(const std::vector<std::string>& words);

// An -R or -r word (the player's repeat option).
bool is_repeat_option(const std::string& word);

// The order a list of songs plays in, and where the run is in it.
struct SongList {
    std::vector<size_t> order;  // indices of the command line's songs
    size_t position = 0;        // in order
    bool repeat = false;
    bool shuffle = false;
    std::mt19937 random;
};

// Starts the list of `count` songs: in the order given, or shuffled with the seed.
void song_list_start(SongList& list, size_t count, bool shuffle, uint32_t seed, bool repeat);
// The song index at the list's position.
size_t song_list_current(const SongList& list);
// Moves on: false at the end of a list that does not repeat. A list that
// repeats starts over (shuffled anew when it shuffles).
bool song_list_next(SongList& list);
// Moves back one song; the first song stays where it is.
void song_list_previous(SongList& list);
