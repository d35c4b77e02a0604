// The synth's own stream to a sound server, without one: opening fails at
// once and leaves nothing running, so the synth falls back to the drivers.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "sinks/synth/pulse_stream.h"

namespace {

void silence(void*, int, float*, float*, int64_t, bool) {}

TEST(PulseStream, NoServerOpensNothing) {
    const char* was = std::getenv("PULSE_SERVER");
    const std::string saved = was ? was : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/quelp-test/native", 1);
    PulseStreamSetup setup;
    setup.buffer_frames = 1764;
    setup.request_frames = 256;
    PulseStream* stream = pulse_stream_open(setup, silence, nullptr);
    EXPECT_EQ(stream, nullptr);
    pulse_stream_close(stream);
    if (was) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

}  // namespace
