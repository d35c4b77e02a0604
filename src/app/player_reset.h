// The player's power-on: every variable the player keeps outside its
// functions, listed in one table, put back to the value it holds when the
// program is loaded. Blocks the variables pointed to are not freed: they
// belong to the machine that handed them out, which frees them when it goes.
#pragma once

#include <cstddef>

struct PlayerGlobal {
    const char* name;
    const void* address;
    size_t size;
    void (*reset)();  // puts the variable back to its load-time value
};

// Every player variable (count of them in *count).
const PlayerGlobal* player_globals(size_t* count);

// Puts every player variable back to its load-time value, as the program
// finds them when it starts; then nothing refers to an earlier machine.
void player_reset();
