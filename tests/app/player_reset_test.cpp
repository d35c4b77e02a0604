// The player's power-on: every listed variable comes back to the bytes it
// held when the program was loaded, and a song an earlier machine loaded is
// forgotten instead of being freed against the next machine.
#include "app/player_reset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "platform/sim/sim_machine.h"
#include "song/song.h"
#include "song_writer.h"
#include "temp_folder.h"

namespace {

// The bytes of every player variable as the program was loaded: taken once,
// when the tests start, after every variable's initializer ran and before
// any test ran player code.
std::vector<Bytes> load_time;

class LoadTimeBytes : public ::testing::Environment {
public:
    void SetUp() override {
        if (!load_time.empty()) return;
        size_t count = 0;
        const PlayerGlobal* globals = player_globals(&count);
        for (size_t i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(globals[i].address);
            load_time.emplace_back(p, p + globals[i].size);
        }
    }
};
[[maybe_unused]] ::testing::Environment* const load_time_bytes =
    ::testing::AddGlobalTestEnvironment(new LoadTimeBytes);

TEST(PlayerReset, EveryVariableGetsItsLoadTimeBytesBack) {
    SimMachine m;
    machine_install(&m);
    size_t count = 0;
    const PlayerGlobal* globals = player_globals(&count);
    ASSERT_EQ(count, load_time.size());
    for (size_t i = 0; i < count; ++i) std::memset(const_cast<void*>(globals[i].address), 0xA5, globals[i].size);
    player_reset();
    for (size_t i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(globals[i].address);
        EXPECT_EQ(Bytes(p, p + globals[i].size), load_time[i]) << globals[i].name;
    }
    machine_install(nullptr);
}

// Regression: a test that ended with a song loaded left its blocks in the
// song's header; the next test's release freed them against its own
// machine, whose far-heap count wrapped below zero.
TEST(PlayerReset, ASongAnEarlierMachineLoadedIsNotFreedByTheNext) {
    TempFolder temp;
    ASSERT_FALSE(temp.path.empty());
    ASSERT_TRUE(write_host_file(temp.path + "/S.RCP", RcpBuilder().track({rcp_note(60, 4, 2, 100), rcp_end()}).bytes()));
    {
        SimMachine first;
        machine_install(&first);
        player_reset();
        dosfs_map_drive(*first.dos, 0, temp.path);
        ASSERT_EQ(load_song("A:\\S.RCP"), 0);
        EXPECT_GT(first.heap_used, 0u);
        player_reset();
        machine_install(nullptr);
    }  // its blocks go with it
    SimMachine next;
    machine_install(&next);
    player_reset();
    release_song();
    EXPECT_EQ(next.heap_used, 0u);
    machine_install(nullptr);
}

TEST(PlayerResetDeathTest, FreeingAnotherMachinesBlockStopsTheProgram) {
    SimMachine owner, other;
    machine_install(&owner);
    void* block = far_alloc(16);
    ASSERT_NE(block, nullptr);
    machine_install(&other);
    EXPECT_DEATH(far_free(block), "belongs to another machine");
    EXPECT_EQ(other.heap_used, 0u);
    machine_install(&owner);
    far_free(block);
    EXPECT_EQ(owner.heap_used, 0u);
    machine_install(nullptr);
}

}  // namespace
