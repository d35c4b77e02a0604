// The test folders: seen from DOS through a drive at the host's root, a
// folder's path is its host path, with no alias that other folders of /tmp
// could renumber; and each goes away with everything in it.
#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "pc98/dos/dos_fs.h"
#include "sim_fixture.h"

namespace {

using TempFolderTest = SimTest;

TEST_F(TempFolderTest, DosPathHasNoAliasToRenumber) {
    dosfs_map_drive(*m.dos, 0, "/");
    TempFolder a;
    ASSERT_EQ(a.path.rfind("/tmp/", 0), 0u);
    // A long or mixed-case name would show as an alias or in upper case.
    const std::string want = "A:\\TMP\\" + a.path.substr(5);
    EXPECT_EQ(dosfs_dos_path_of(*m.dos, a.path), want);
}

TEST(TempFolder, RemovedWithItsContents) {
    std::string path;
    {
        TempFolder f;
        path = f.path;
        std::filesystem::create_directories(path + "/SUB");
        std::ofstream(path + "/SUB/FILE.TXT") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
