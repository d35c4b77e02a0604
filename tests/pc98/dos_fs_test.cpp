// DOS file and directory services over a temporary host folder mapped as
// drive A: 8.3 names and aliases, searches, handles, current directories,
// the path limit, drives, and the host-path conversions the host uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "pc98/dos/dos_fs.h"
#include "platform/platform.h"
#include "sim_fixture.h"
#include "temp_folder.h"

namespace {

using Names = std::vector<std::string>;

class DosFsTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_FALSE(temp.path.empty());
        char* real = realpath(temp.path.c_str(), nullptr);
        dir = real;
        std::free(real);
        dosfs_map_drive(*m.dos, 0, dir);
    }

    void TearDown() override {
        EXPECT_EQ(dosfs_open_count(*m.dos), 0);
        SimTest::TearDown();
    }

    // Writes a host file below dir (its content is its own name unless given).
    void put(const std::string& name, const std::string& content = "") {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        std::ofstream(dir + "/" + name, std::ios::binary) << (content.empty() ? name : content);
    }
    void folder(const std::string& name) { std::filesystem::create_directories(dir + "/" + name); }

    // Every name a search returns, in order; the error of find-first when none.
    Names find_all(const char* pattern, uint8_t attributes, int* error = nullptr) {
        Names names;
        DosFind f{};
        int e = dos_find_first(pattern, attributes, &f);
        if (error) *error = e;
        for (; e == DOS_OK; e = dos_find_next(&f)) names.push_back(f.name);
        return names;
    }

    // The whole content of a DOS file, or "<error N>".
    std::string slurp(const char* path) {
        uint16_t h = 0;
        if (int e = dos_open(path, &h); e != DOS_OK) return "<error " + std::to_string(e) + ">";
        std::string s;
        char buf[7];
        uint32_t got = 0;
        while (dos_read(h, buf, sizeof buf, &got) == DOS_OK && got > 0) s.append(buf, got);
        dos_close(h);
        return s;
    }

    std::string cwd(uint8_t drive = 0) {
        char buf[DOS_PATH_MAX];
        if (int e = dos_get_cwd(drive, buf); e != DOS_OK) return "<error " + std::to_string(e) + ">";
        return buf;
    }

    TempFolder temp;
    std::string dir;  // temp.path with no symbolic link in it
};

TEST_F(DosFsTest, HostNamesShowAsDosNames) {
    // 曲 = 0x8B 0xC8, ソ = 0x83 0x5C (its second byte is a backslash),
    // ﾎｿｸ = 0xCE 0xBF 0xB8 (half-width katakana).
    struct Case { const char* host; const char* dos; };
    const Case cases[] = {
        {"song.mid", "SONG.MID"},
        {"README", "README"},
        {"LongFileName.rcp", "LONGFI~1.RCP"},
        {"LongFileNumber2.rcp", "LONGFI~2.RCP"},
        {"Clash.txt", "CLASH.TXT"},
        {"clash.txt", "CLASH~1.TXT"},
        {"a b.txt", "AB~1.TXT"},
        {"x.tar.gz", "XTAR~1.GZ"},
        {"song.midi", "SONG~1.MID"},
        {"\xe6\x9b\xb2.mid", "\x8B\xC8.MID"},
        {"\xe3\x82\xbd.txt", "\x83\x5C.TXT"},
        {"read.\xef\xbe\x8e\xef\xbd\xbf\xef\xbd\xb8", "READ.\xCE\xBF\xB8"},
        {"\xff\xfe.txt", "_~1.TXT"},  // neither UTF-8 nor Shift-JIS
        // Names kept in Shift-JIS are the PC-98's own: 曲名テスト.mid, サブ.txt.
        {"\x8B\xC8\x96\xBC\x83\x65\x83\x58\x83\x67.mid", "\x8B\xC8\x96\xBC\x83\x65~1.MID"},
        {"\x83\x54\x83\x75.txt", "\x83\x54\x83\x75.TXT"},
    };
    for (const Case& c : cases) put(c.host);
    put(".hidden");
    put(".config/inner.txt");
    folder("Sub Folder");
    // A link shows as what it points at; a pipe (whose open would block)
    // and a dangling link are not shown.
    ASSERT_EQ(symlink("song.mid", (dir + "/link.mid").c_str()), 0);
    ASSERT_EQ(symlink("nothing", (dir + "/dangling.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);

    Names want;
    for (const Case& c : cases) want.push_back(c.dos);
    want.push_back("SUBFOL~1");
    want.push_back("LINK.MID");
    std::sort(want.begin(), want.end());
    Names first = find_all("*.*", DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
    EXPECT_EQ(first, want);
    EXPECT_EQ(find_all("*.*", DOS_ATTR_DIRECTORY), first) << "aliases change between scans";

    // Each name opens its own host file, given in any case of its letters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(slurp((std::string("A:\\") + c.dos).c_str()), c.host);
        std::string lower = c.dos;
        for (size_t i = 0; i < lower.size(); ++i) {
            if (static_cast<uint8_t>(lower[i]) >= 0x81 && static_cast<uint8_t>(lower[i]) <= 0x9F) ++i;
            else if (lower[i] >= 'A' && lower[i] <= 'Z') lower[i] = static_cast<char>(lower[i] + 0x20);
        }
        EXPECT_EQ(slurp(lower.c_str()), c.host);
    }
    uint16_t h = 0;
    EXPECT_EQ(slurp("LINK.MID"), "song.mid");
    EXPECT_EQ(dos_open("PIPE", &h), DOS_E_FILE_NOT_FOUND);
    EXPECT_EQ(dos_open(".hidden", &h), DOS_E_FILE_NOT_FOUND);
    EXPECT_EQ(dos_open(".config\\inner.txt", &h), DOS_E_PATH_NOT_FOUND);
}

TEST_F(DosFsTest, AliasNumbersPastNineShortenTheStem) {
    for (int i = 0; i < 10; ++i) put("longname" + std::to_string(i) + ".txt");
    Names names = find_all("*.*", 0);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "LONGNA~1.TXT");
    EXPECT_EQ(names.back(), "LONGN~10.TXT");
    EXPECT_EQ(slurp("LONGN~10.TXT"), "longname9.txt");
}

TEST_F(DosFsTest, SettledFolderShowsWhatIsAddedLater) {
    put("OLD.TXT");
    // Listings of folders unchanged for a while are kept; a change must
    // still show at once.
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    EXPECT_EQ(find_all("*.*", 0), (Names{"OLD.TXT"}));
    EXPECT_EQ(find_all("*.*", 0), (Names{"OLD.TXT"}));
    put("NEW.TXT");
    EXPECT_EQ(find_all("*.*", 0), (Names{"NEW.TXT", "OLD.TXT"}));
    std::filesystem::remove(dir + "/OLD.TXT");
    EXPECT_EQ(find_all("*.*", 0), (Names{"NEW.TXT"}));
}

TEST_F(DosFsTest, SearchPatternsAndAttributeMasks) {
    for (const char* name : {"A.TXT", "AB.TXT", "ABC.MID", "NOEXT", "SUB/IN.DAT"}) put(name);
    folder("SUB/INNER");
    struct Case { const char* pattern; uint8_t attributes; Names want; int error; };
    const Case cases[] = {
        {"*.*", 0, {"A.TXT", "AB.TXT", "ABC.MID", "NOEXT"}, DOS_OK},
        {"*.*", DOS_ATTR_DIRECTORY, {"A.TXT", "AB.TXT", "ABC.MID", "NOEXT", "SUB"}, DOS_OK},
        {"*", 0, {"NOEXT"}, DOS_OK},
        {"?.TXT", 0, {"A.TXT"}, DOS_OK},
        {"A?.TXT", 0, {"A.TXT", "AB.TXT"}, DOS_OK},
        {"*.T*", 0, {"A.TXT", "AB.TXT"}, DOS_OK},
        {"ab*.txt", 0, {"AB.TXT"}, DOS_OK},
        {"ABC.MID", DOS_ATTR_DIRECTORY, {"ABC.MID"}, DOS_OK},
        {"SUB", 0, {}, DOS_E_NO_MORE_FILES},
        {"SUB", DOS_ATTR_DIRECTORY, {"SUB"}, DOS_OK},
        {"SUB\\*.*", DOS_ATTR_DIRECTORY, {".", "..", "IN.DAT", "INNER"}, DOS_OK},
        {"A:/sub/*.*", 0, {"IN.DAT"}, DOS_OK},
        {"SUB\\INNER\\*.*", DOS_ATTR_DIRECTORY, {".", ".."}, DOS_OK},
        {"SUB\\INNER\\*.*", 0, {}, DOS_E_NO_MORE_FILES},
        {"*.XYZ", 0, {}, DOS_E_NO_MORE_FILES},
        {"NOPE\\*.*", 0, {}, DOS_E_PATH_NOT_FOUND},
        {"A.TXT\\*.*", 0, {}, DOS_E_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        int error = -1;
        EXPECT_EQ(find_all(c.pattern, c.attributes, &error), c.want);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(DosFsTest, SearchFillsSizeDateAndAttributes) {
    put("SUB/IN.DAT", std::string(1234, 'x'));
    struct tm tm {};
    tm.tm_year = 2020 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 10;
    tm.tm_min = 20;
    tm.tm_sec = 31;
    tm.tm_isdst = -1;
    utimbuf times{mktime(&tm), mktime(&tm)};
    ASSERT_EQ(utime((dir + "/SUB/IN.DAT").c_str(), &times), 0);
    DosFind f{};
    ASSERT_EQ(dos_find_first("SUB\\IN.DAT", 0, &f), DOS_OK);
    EXPECT_EQ(f.size, 1234u);
    EXPECT_EQ(f.date, (40 << 9) | (3 << 5) | 15);
    EXPECT_EQ(f.time, (10 << 11) | (20 << 5) | 15);
    EXPECT_EQ(f.attrib & DOS_ATTR_DIRECTORY, 0);
    ASSERT_EQ(dos_find_first("SUB", DOS_ATTR_DIRECTORY, &f), DOS_OK);
    EXPECT_EQ(f.attrib & DOS_ATTR_DIRECTORY, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(dos_find_next(&f), DOS_E_NO_MORE_FILES);
}

TEST_F(DosFsTest, TwoSearchesRunSideBySide) {
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) put(name);
    DosFind outer{}, inner{};
    Names seen;
    for (int e = dos_find_first("*.TXT", 0, &outer); e == DOS_OK; e = dos_find_next(&outer)) {
        seen.push_back(outer.name);
        ASSERT_EQ(dos_find_first("B.*", 0, &inner), DOS_OK);
        EXPECT_EQ(dos_find_next(&inner), DOS_E_NO_MORE_FILES);
    }
    EXPECT_EQ(seen, (Names{"A.TXT", "B.TXT", "C.TXT"}));
}

// A directory run keeps its search open while each song does searches of its
// own: document lookups that find one file, and some left unfinished.
TEST_F(DosFsTest, LongSearchSurvivesManyOthers_DirectoryRunEndedEarly) {
    Names songs;
    for (char c = 'A'; c <= 'H'; ++c) {
        songs.push_back(std::string(1, c) + ".MID");
        put(songs.back());
    }
    put("DOC.TXT");
    for (const char* name : {"SUB/X.MID", "SUB/Y.MID"}) put(name);
    DosFind outer{};
    Names seen;
    for (int e = dos_find_first("*.MID", 0, &outer); e == DOS_OK; e = dos_find_next(&outer)) {
        seen.push_back(outer.name);
        for (int i = 0; i < 200; ++i) {
            DosFind other{};
            ASSERT_EQ(dos_find_first(i % 10 ? "DOC.TXT" : "SUB\\*.MID", 0, &other), DOS_OK);
        }
    }
    EXPECT_EQ(seen, songs);
}

TEST_F(DosFsTest, OpenReadSeekClose) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
    put("DATA.BIN", bytes);
    uint16_t h = 0;
    ASSERT_EQ(dos_open("A:\\DATA.BIN", &h), DOS_OK);
    uint8_t buf[200];
    uint32_t got = 0, pos = 0;
    ASSERT_EQ(dos_read(h, buf, 10, &got), DOS_OK);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(buf[9], 9);
    ASSERT_EQ(dos_seek(h, 5, 1, &pos), DOS_OK);
    EXPECT_EQ(pos, 15u);
    ASSERT_EQ(dos_read(h, buf, 200, &got), DOS_OK);
    EXPECT_EQ(got, 85u);
    EXPECT_EQ(buf[0], 15);
    ASSERT_EQ(dos_read(h, buf, 10, &got), DOS_OK);
    EXPECT_EQ(got, 0u) << "read at the end";
    ASSERT_EQ(dos_seek(h, -1, 2, &pos), DOS_OK);
    EXPECT_EQ(pos, 99u);
    ASSERT_EQ(dos_read(h, buf, 10, &got), DOS_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 99);
    ASSERT_EQ(dos_seek(h, 1000, 0, &pos), DOS_OK);
    ASSERT_EQ(dos_read(h, buf, 10, &got), DOS_OK);
    EXPECT_EQ(got, 0u) << "read past the end";
    // Failed seeks leave the position where it was.
    EXPECT_EQ(dos_seek(h, -1, 0, &pos), DOS_E_BAD_FUNCTION);
    EXPECT_EQ(dos_seek(h, 0, 3, &pos), DOS_E_BAD_FUNCTION);
    ASSERT_EQ(dos_seek(h, 0, 1, &pos), DOS_OK);
    EXPECT_EQ(pos, 1000u);
    EXPECT_EQ(dos_close(h), DOS_OK);
    EXPECT_EQ(dos_close(h), DOS_E_BAD_HANDLE);
    EXPECT_EQ(dos_read(h, buf, 1, &got), DOS_E_BAD_HANDLE);
    EXPECT_EQ(dos_seek(h, 0, 0, &pos), DOS_E_BAD_HANDLE);
    EXPECT_EQ(dos_close(0), DOS_E_BAD_HANDLE);
}

TEST_F(DosFsTest, OpenFailures) {
    put("SUB/IN.DAT");
    struct Case { const char* path; int error; };
    const Case cases[] = {
        {"SUB", DOS_E_ACCESS_DENIED},          {"A:\\", DOS_E_ACCESS_DENIED},
        {"MISSING.TXT", DOS_E_FILE_NOT_FOUND}, {"NODIR\\IN.DAT", DOS_E_PATH_NOT_FOUND},
        {"SUB\\IN.DAT\\X", DOS_E_PATH_NOT_FOUND}, {"*.DAT", DOS_E_FILE_NOT_FOUND},
        {"Q:\\IN.DAT", DOS_E_PATH_NOT_FOUND},  {"", DOS_E_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        uint16_t h = 0;
        EXPECT_EQ(dos_open(c.path, &h), c.error);
    }
    EXPECT_EQ(slurp("SUB\\..\\SUB\\.\\IN.DAT"), "SUB/IN.DAT");
}

TEST_F(DosFsTest, TwentyHandlesAtMost) {
    put("F.TXT");
    std::vector<uint16_t> handles;
    uint16_t h = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(dos_open("F.TXT", &h), DOS_OK);
        handles.push_back(h);
    }
    EXPECT_EQ(dos_open("F.TXT", &h), DOS_E_TOO_MANY_FILES);
    EXPECT_EQ(dosfs_open_count(*m.dos), 20);
    ASSERT_EQ(dos_close(handles[3]), DOS_OK);
    ASSERT_EQ(dos_open("F.TXT", &h), DOS_OK);
    EXPECT_EQ(h, handles[3]) << "a freed handle is given again";
    for (uint16_t each : handles) dos_close(each);
}

TEST_F(DosFsTest, ChangeDirectoryAndParent) {
    put("SUB/DEEP/FILE.TXT");
    put("TOP.TXT");
    EXPECT_EQ(cwd(), "");
    ASSERT_EQ(dos_chdir("sub"), DOS_OK);
    EXPECT_EQ(cwd(), "SUB");
    ASSERT_EQ(dos_chdir("DEEP\\"), DOS_OK);
    EXPECT_EQ(cwd(), "SUB\\DEEP");
    EXPECT_EQ(slurp("FILE.TXT"), "SUB/DEEP/FILE.TXT");
    EXPECT_EQ(slurp("..\\..\\TOP.TXT"), "TOP.TXT");
    EXPECT_EQ(dosfs_current_host_dir(*m.dos), dir + "/SUB/DEEP");
    ASSERT_EQ(dos_chdir(".."), DOS_OK);
    EXPECT_EQ(cwd(), "SUB");
    ASSERT_EQ(dos_chdir("\\"), DOS_OK);
    EXPECT_EQ(cwd(), "");
    EXPECT_EQ(dos_chdir(".."), DOS_E_PATH_NOT_FOUND) << "above the root";
    EXPECT_EQ(dos_chdir("TOP.TXT"), DOS_E_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("NOPE"), DOS_E_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir(""), DOS_E_PATH_NOT_FOUND);
    ASSERT_EQ(dos_chdir("A:/sub/deep"), DOS_OK);
    EXPECT_EQ(cwd(1), "SUB\\DEEP");
}

TEST_F(DosFsTest, PathLimitIsNeverPassed) {
    // Each level adds nine bytes: "\DIR00000".
    std::string host = dir, dos;
    for (int level = 0; level < 8; ++level) {
        char name[9];
        std::snprintf(name, sizeof name, "DIR%05d", level);
        host += std::string("/") + name;
        dos += std::string(dos.empty() ? "" : "\\") + name;
    }
    std::filesystem::create_directories(host);
    std::ofstream(host + "/F.TXT") << "deep";
    // Seven levels (62 bytes) fit; the eighth (71) would not.
    for (int level = 0; level < 8; ++level) {
        char name[9];
        std::snprintf(name, sizeof name, "DIR%05d", level);
        int e = dos_chdir(name);
        EXPECT_EQ(e, level < 7 ? DOS_OK : DOS_E_PATH_NOT_FOUND) << level;
        char buf[DOS_PATH_MAX];
        std::memset(buf, 0x55, sizeof buf);
        ASSERT_EQ(dos_get_cwd(0, buf), DOS_OK);
        EXPECT_LT(std::strlen(buf), 64u);
        for (size_t i = 64; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x55) << "wrote past 64 bytes";
    }
    EXPECT_EQ(cwd(), dos.substr(0, 62));
    ASSERT_EQ(dos_chdir("\\"), DOS_OK);
    EXPECT_EQ(dos_chdir(("\\" + dos).c_str()), DOS_E_PATH_NOT_FOUND);
    EXPECT_EQ(cwd(), "");
    EXPECT_FALSE(dosfs_set_current_host_dir(*m.dos, host));
    // Files deeper than a current directory can be are still opened by path.
    EXPECT_EQ(slurp(("\\" + dos + "\\F.TXT").c_str()), "deep");
}

TEST_F(DosFsTest, DrivesAreSelectedAndKeepTheirOwnDirectory) {
    folder("a/X");
    put("c/C.TXT");
    folder("c/Y");
    dosfs_map_drive(*m.dos, 0, dir + "/a");
    dosfs_map_drive(*m.dos, 2, dir + "/c");
    EXPECT_EQ(dos_set_drive(0), 3) << "drives up to C, B unmapped";
    EXPECT_EQ(dos_set_drive(1), 3);
    EXPECT_EQ(dos_get_drive(), 0) << "an unmapped drive selects nothing";
    EXPECT_EQ(dos_set_drive(25), 3);
    EXPECT_EQ(dos_get_drive(), 0);
    ASSERT_EQ(dos_chdir("C:Y"), DOS_OK);
    EXPECT_EQ(dos_get_drive(), 0) << "chdir with a drive does not select it";
    EXPECT_EQ(cwd(3), "Y");
    EXPECT_EQ(cwd(2), "<error 15>");
    ASSERT_EQ(dos_chdir("X"), DOS_OK);
    EXPECT_EQ(dos_set_drive(2), 3);
    EXPECT_EQ(dos_get_drive(), 2);
    EXPECT_EQ(cwd(), "Y");
    EXPECT_EQ(cwd(1), "X");
    EXPECT_EQ(slurp("..\\C.TXT"), "c/C.TXT");
    EXPECT_EQ(slurp("A:..\\..\\c\\C.TXT"), "<error 3>") << "A: ends at its own root";
    EXPECT_EQ(find_all("A:*.*", DOS_ATTR_DIRECTORY), (Names{".", ".."}));
}

TEST_F(DosFsTest, HostAndDosPathsConvert) {
    put("Music Folder/Long Song Name.mid");
    put("Music Folder/SHORT.RCP");
    std::string music = dir + "/Music Folder";
    EXPECT_EQ(dosfs_dos_path_of(*m.dos, music + "/Long Song Name.mid"), "A:\\MUSICF~1\\LONGSO~1.MID");
    EXPECT_EQ(dosfs_dos_path_of(*m.dos, dir), "A:\\");
    EXPECT_EQ(dosfs_dos_path_of(*m.dos, music + "/missing.mid"), "");
    EXPECT_EQ(dosfs_dos_path_of(*m.dos, "/"), "") << "outside every drive";
    EXPECT_EQ(dosfs_host_path_of(*m.dos, "a:\\musicf~1\\longso~1.mid"), music + "/Long Song Name.mid");
    EXPECT_EQ(dosfs_host_path_of(*m.dos, "A:\\NOPE"), "");

    ASSERT_TRUE(dosfs_set_current_host_dir(*m.dos, music + "/"));
    EXPECT_EQ(cwd(), "MUSICF~1");
    EXPECT_EQ(slurp("SHORT.RCP"), "Music Folder/SHORT.RCP");
    EXPECT_FALSE(dosfs_set_current_host_dir(*m.dos, music + "/SHORT.RCP")) << "a file";

    // The drive with the deepest root holding the path wins.
    dosfs_map_drive(*m.dos, 3, music);
    EXPECT_EQ(dosfs_dos_path_of(*m.dos, music + "/SHORT.RCP"), "D:\\SHORT.RCP");
    ASSERT_TRUE(dosfs_set_current_host_dir(*m.dos, music));
    EXPECT_EQ(dos_get_drive(), 3);
    EXPECT_EQ(dosfs_current_host_dir(*m.dos), music);
}

// What a folder that may be entered but not listed gives: the number of
// checks that failed, each named on standard error.
int unlisted_folder_failures(DosFs& fs, const std::string& dir, const std::function<std::string(const char*)>& slurp) {
        const std::string not_found = "<error " + std::to_string(DOS_E_FILE_NOT_FOUND) + ">";
        struct Check {
            const char* what;
            bool ok;
        };
        const Check checks[] = {
            {"open by its name", slurp("LOCKED\\SONG.MID") == "song"},
            {"open in lower case", slurp("locked\\song.mid") == "song"},
            {"open below it", slurp("LOCKED\\SUB\\IN.RCP") == "in"},
            {"a missing name", slurp("LOCKED\\NONE.MID") == not_found},
            {"DOS path of a host path", dosfs_dos_path_of(fs, dir + "/LOCKED/SONG.MID") == "A:\\LOCKED\\SONG.MID"},
            {"a name DOS cannot show", dosfs_dos_path_of(fs, dir + "/LOCKED/Song Long.mid").empty()},
            {"change into it", dos_chdir("LOCKED\\SUB") == DOS_OK},
        };
        int failed = 0;
        for (const Check& c : checks)
            if (!c.ok) failed += std::fprintf(stderr, "failed: %s\n", c.what) > 0;
    return failed;
}

TEST_F(DosFsTest, AFolderThatCannotBeListedStillOpensTheNamesItHolds) {
    put("LOCKED/SONG.MID", "song");
    put("LOCKED/Song Long.mid", "long");
    folder("LOCKED/SUB");
    put("LOCKED/SUB/IN.RCP", "in");
    // Permissions bind only an ordinary user: the checks run in a child that
    // becomes one when the test runs as root.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir + "/LOCKED").c_str(), 0111), 0);
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(2);
            std::_Exit(unlisted_folder_failures(*m.dos, dir, [this](const char* p) { return slurp(p); }));
        },
        ::testing::ExitedWithCode(0), "");
    chmod((dir + "/LOCKED").c_str(), 0755);
}

TEST_F(DosFsTest, HostArgumentsBecomeDosPaths) {
    put("songs/Long Song.mid");
    put("songs/SHORT.RCP");
    put("Top Song.mid");
    char host_cwd[4096];
    ASSERT_NE(getcwd(host_cwd, sizeof host_cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(dosfs_set_current_host_dir(*m.dos, dir));
    struct Case { std::string arg, want; };
    const Case cases[] = {
        {"Top Song.mid", "TOPSON~1.MID"},
        {"song", "song"},                      // to be completed by the player
        {"A:\\SONGS\\SHORT", "A:\\SONGS\\SHORT"},  // already DOS
        {"songs/Long Song.mid", "SONGS\\LONGSO~1.MID"},
        {"songs/SHORT", "SONGS\\SHORT"},
        {"songs/*", "SONGS\\*"},
        {"./songs/short.rcp", "SONGS\\short.rcp"},  // DOS finds it by any case
        {dir + "/songs/SHORT.RCP", "SONGS\\SHORT.RCP"},
        {"nowhere/x.mid", "nowhere/x.mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(dosfs_dos_argument(*m.dos, c.arg), c.want);
    }
    ASSERT_EQ(dos_chdir("SONGS"), DOS_OK);
    EXPECT_EQ(dosfs_dos_argument(*m.dos, dir + "/Top Song.mid"), "A:\\TOPSON~1.MID") << "above the current directory";
    ASSERT_EQ(chdir(host_cwd), 0);
}

int g_critical_errors = 0;
int count_critical_error(int error) {
    EXPECT_EQ(error, DOS_E_NOT_READY);
    ++g_critical_errors;
    return 0;
}

TEST_F(DosFsTest, DriveWhoseFolderIsGoneIsNotReady) {
    dosfs_map_drive(*m.dos, 1, dir + "/not-mounted");
    set_critical_error_handler(count_critical_error);
    g_critical_errors = 0;
    EXPECT_EQ(dos_set_drive(1), 2);
    EXPECT_EQ(dos_get_drive(), 1) << "selecting does not touch the disk";
    int error = 0;
    EXPECT_EQ(find_all("*.*", DOS_ATTR_DIRECTORY, &error), Names{});
    EXPECT_EQ(error, DOS_E_NOT_READY);
    uint16_t h = 0;
    EXPECT_EQ(dos_open("B:\\X", &h), DOS_E_NOT_READY);
    EXPECT_EQ(g_critical_errors, 2);
    folder("not-mounted");
    EXPECT_EQ(find_all("*.*", DOS_ATTR_DIRECTORY), Names{});
    EXPECT_EQ(g_critical_errors, 2);
}

TEST_F(DosFsTest, DrivesComeFromTheEnvironment) {
    folder("b");
    setenv("QUELP_DRIVE_C", (dir + "/b").c_str(), 1);
    unsetenv("QUELP_DRIVE_A");
    DosFs* fs = dosfs_create();
    dosfs_configure_from_environment(*fs);
    unsetenv("QUELP_DRIVE_C");
    EXPECT_EQ(dosfs_set_drive(*fs, 0), 3);
    EXPECT_EQ(dosfs_dos_path_of(*fs, dir + "/b"), "C:\\");
    EXPECT_EQ(dosfs_current_host_dir(*fs), "/") << "A is the host root";
    dosfs_destroy(fs);
}

}  // namespace
