// A termination request from outside the machine (the host's SIGTERM): the
// timer interrupt masked, a sounding song silenced, and the way out through
// the player's own exit.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/console_setup.h"
#include "app/player_reset.h"
#include "config/config.h"
#include "machine_access.h"
#include "pc98/dos/dos_fs.h"
#include "platform/machine_install.h"
#include "quelp_run.h"
#include "song_writer.h"
#include "temp_folder.h"

namespace {

// A sim machine that keeps the handler the player sets for termination
// requests and, like the host, calls it at the first keyboard poll once a
// request is due.
class TerminatingSim : public SimMachine {
public:
    void set_terminate_handler(void (*handler)(int code)) override { terminate = handler; }
    uint16_t key_bios(uint8_t function) override {
        if (terminate && time >= request_at) {
            request_at = INT64_MAX;
            terminate(143);
        }
        return SimMachine::key_bios(function);
    }
    void (*terminate)(int code) = nullptr;
    MachineTime request_at = INT64_MAX;
};

TEST(StartTerminate, RequestMasksTheTimerAndLeavesThroughTheExit) {
    TerminatingSim t;
    machine_install(&t);
    player_reset();
    QuelpRun run = run_quelp({});
    EXPECT_EQ(run.code, 10);  // no QUELP.CFG; the handler was set before that
    ASSERT_NE(t.terminate, nullptr);
    t.vectors[VECTOR_STOP_KEY] = nullptr;
    hook_stop_key();  // as during a run, with the timer interrupt on
    port_out8(0x02, static_cast<uint8_t>(port_in8(0x02) & ~0x01));
    int code = -1;
    try {
        t.terminate(143);
    } catch (const SimExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 143);
    EXPECT_TRUE(timer_interrupt_masked(t));
    EXPECT_EQ(t.vectors[VECTOR_STOP_KEY], nullptr);  // the saved vector is back
    EXPECT_TRUE(t.interrupt_flag);
    player_reset();
    machine_install(nullptr);
}

// Regression: a request in the middle of a note left it sounding on the
// module, since nothing sent the sound-off set on this way out.
TEST(StartTerminate, RequestDuringASongSilencesEveryNote) {
    TempFolder temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path folder = temp.path;
    {
        std::ofstream cfg(folder / "QUELP.CFG", std::ios::binary);
        for (int n = 1; n <= 16; ++n) cfg << "PALETTE" << n << " 000\n";
        // One note held for ten seconds.
        const Bytes song = SmfBuilder()
                               .format(0)
                               .division(480)
                               .track({delta(0), tempo(500000), delta(0), note_on(0, 60, 100), delta(480 * 20),
                                       note_off(0, 60), delta(0), end_of_track()})
                               .bytes();
        std::ofstream(folder / "LONG.MID", std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    }
    TerminatingSim t;
    machine_install(&t);
    player_reset();
    dosfs_map_drive(*t.dos, 0, folder.string());
    Bytes sent;
    set_midi_tap(t, MidiTap{&sent, [](void* ctx, MidiLine, uint8_t byte, MachineTime) {
                                 static_cast<Bytes*>(ctx)->push_back(byte);
                             }});
    t.time_limit = time_from_us(30'000'000);
    t.request_at = time_from_us(3'000'000);

    QuelpRun run = run_quelp({"-MPU", "LONG.MID"});
    EXPECT_EQ(run.code, 143);
    // What went out last is the sound-off set of the one port in use.
    Bytes sound_off;
    for (uint8_t c = 0; c < 16; ++c) {
        for (uint8_t controller : {uint8_t{0x40}, uint8_t{0x42}, uint8_t{0x7B}, uint8_t{0x78}}) {
            sound_off.insert(sound_off.end(), {static_cast<uint8_t>(0xB0 | c), controller, 0x00});
        }
    }
    const Bytes note = {0x90, 0x3C, 0x64};
    ASSERT_NE(std::search(sent.begin(), sent.end(), note.begin(), note.end()), sent.end());
    ASSERT_GE(sent.size(), sound_off.size());
    EXPECT_EQ(Bytes(sent.end() - static_cast<std::ptrdiff_t>(sound_off.size()), sent.end()), sound_off);
    EXPECT_TRUE(timer_interrupt_masked(t));
    player_reset();
    machine_install(nullptr);
}

}  // namespace
