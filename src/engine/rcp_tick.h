// The Recomposer engine: the vector 08h handler for a Recomposer song and
// its preparation before play.
#pragma once

// Puts the Recomposer engine to the start of the loaded song.
void rcp_prepare_playback();
// One timer interrupt of a Recomposer song.
void rcp_tick();
