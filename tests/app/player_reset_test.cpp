// The player's power-on: every listed variable comes back to the bytes it
// held when the program was loaded, and a song an earlier machine loaded is
// forgotten instead of being freed against the next machine.
#include "app/player_reset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pc98/dos/dos_fs.h"
#include "platform/machine_install.h"
#include "platform/platform.h"
#include "sim/sim_machine.h"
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

// Every writable variable the player's libraries hold, as their symbol
// tables name them: objects in .bss, .data and .data.rel(.local), without
// the sanitizers' own. Empty when objdump cannot be run.
std::set<std::string> library_variables(std::string* error) {
    std::set<std::string> names;
    std::istringstream libraries(QUELP_PLAYER_LIBRARIES);
    std::string library;
    while (std::getline(libraries, library, ':')) {
        FILE* p = popen(("objdump -t -C '" + library + "' 2>/dev/null").c_str(), "r");
        if (!p) break;
        char buffer[4096];
        int lines = 0;
        while (std::fgets(buffer, sizeof buffer, p)) {
            // ADDRESS FLAGS SECTION<TAB>SIZE NAME
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            const size_t tab = line.find('\t');
            if (tab == std::string::npos || line.size() < 26 || line[23] != 'O') continue;
            ++lines;
            const std::string section = line.substr(line.rfind(' ', tab) + 1, tab - line.rfind(' ', tab) - 1);
            const bool writable = section == ".bss" || section == ".data" || section == ".data.rel" ||
                                  section == ".data.rel.local" || section == ".tbss" || section == ".tdata";
            const size_t name_at = line.find(' ', tab);
            if (!writable || name_at == std::string::npos) continue;
            const std::string name = line.substr(name_at + 1);
            if (name.rfind("__", 0) == 0 || name.rfind(".", 0) == 0) continue;  // sanitizer data
            if (name.rfind("guard variable for ", 0) == 0) continue;          // the variable itself is listed
            names.insert(name);
        }
        if (pclose(p) != 0 || lines == 0) *error = "objdump gave no symbols for " + library;
    }
    return names;
}

// A variable added to the player without a place in the power-on's list
// would carry state from one run (or test) into the next.
TEST(PlayerReset, ListsEveryVariableThePlayerLibrariesHold) {
    std::string error;
    const std::set<std::string> variables = library_variables(&error);
    if (!error.empty()) GTEST_SKIP() << error;
    size_t count = 0;
    const PlayerGlobal* globals = player_globals(&count);
    std::set<std::string> listed;
    for (size_t i = 0; i < count; ++i) listed.insert(globals[i].name);
    for (const std::string& v : variables) EXPECT_TRUE(listed.count(v)) << v << " is not reset by player_reset";
    EXPECT_GT(variables.size(), 0u);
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
