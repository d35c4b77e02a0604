#include "engine/playback_state.h"

PlaybackState playback;
