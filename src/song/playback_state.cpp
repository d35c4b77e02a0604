#include "song/playback_state.h"

PlaybackState playback;
