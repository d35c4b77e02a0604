// quelp-render --programs: the programs a song selects on the built-in
// synth, found by playing it on the virtual-time machine, so the player's
// live synth can load their samples before they play.
#pragma once

// Runs "--programs [PLAYER OPTIONS] FILE" (argv[0] is the program): prints
// one JSON object a line, each new program as the song first selects it
// (line, module, channel, drum, bank_msb, bank_lsb, program, at_s), then
// {"end": true, "complete": ...} (complete: the song ended or began again
// within the time looked at). Exit status: 0, the player's exit code when
// the song could not be played, or 1 for bad arguments.
int render_programs_main(int argc, char** argv);
