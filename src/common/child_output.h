// A helper program whose answer the machine reads: quelp-render asked for a
// song's length or its programs while the player plays.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts `program` with the arguments `words`, its standard input and
// standard error on /dev/null, its standard output into a pipe, and no
// signal blocked (whatever the calling thread blocks). Returns its process
// id and puts the pipe's reading end (close-on-exec) in *fd; -1 when it
// cannot start.
pid_t child_output_spawn(const std::string& program, const std::vector<std::string>& words, int* fd);
