// Document lookup: the order of the six candidates, the document directory
// taken from DLDIR, and the path splitting the lookup shares with the
// command expansion.
#include "config/doc_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "song/song_file_fixture.h"

namespace {

// Host (UTF-8) and DOS (Shift-JIS) spellings of the katakana extension "ﾎｿｸ".
const std::string HOSOKU_HOST = "\xEF\xBE\x8E\xEF\xBD\xBF\xEF\xBD\xB8";
const std::string HOSOKU_DOS = "\xCE\xBF\xB8";

class DocLookupTest : public SongFileTest {
protected:
    void SetUp() override {
        SongFileTest::SetUp();
        std::memset(config.dl_dir, 0, sizeof config.dl_dir);
    }
    void TearDown() override {
        std::memset(config.dl_dir, 0, sizeof config.dl_dir);
        SongFileTest::TearDown();
    }

    // Creates the host file (folders made as needed; a name ending in "/"
    // is a folder).
    void make(const std::string& relative) {
        const std::filesystem::path p = dir + "/" + relative;
        if (relative.back() == '/') {
            std::filesystem::create_directories(p);
            return;
        }
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(write_host_file(p.string(), Bytes{'x'}));
    }

    // find_document's result as a string, "-" for -1.
    std::string find(const char* base, int kind) {
        char found[80] = "unchanged";
        if (find_document(base, kind, found) != 0) return "-";
        return found;
    }
};

struct DocCase {
    const char* what;
    std::vector<std::string> files;  // host files below drive A
    const char* dl_dir;
    const char* base;
    std::string want_doc;     // kind 0 (".DOC" first)
    std::string want_hosoku;  // kind 1 (".ﾎｿｸ" first)
};

TEST_F(DocLookupTest, CandidateOrder) {
    const std::vector<DocCase> cases = {
        {"DOC beside wins over TXT in DLDIR for both kinds", {"SONG.DOC", "DOCS/SONG.TXT"},
         "A:\\DOCS\\", "SONG", "SONG.DOC", "SONG.DOC"},
        {"kind 1 tries the katakana file in DLDIR before the DOC beside",
         {"SONG.DOC", "DOCS/SONG." + HOSOKU_HOST}, "A:\\DOCS\\", "SONG", "SONG.DOC",
         "A:\\DOCS\\SONG." + HOSOKU_DOS},
        {"kind 0 tries DOC in DLDIR before the katakana file beside",
         {"SONG." + HOSOKU_HOST, "DOCS/SONG.DOC"}, "A:\\DOCS\\", "SONG", "A:\\DOCS\\SONG.DOC",
         "SONG." + HOSOKU_DOS},
        {"TXT comes last, beside before DLDIR", {"SONG.TXT", "DOCS/SONG.TXT"}, "A:\\DOCS\\",
         "SONG", "SONG.TXT", "SONG.TXT"},
        {"TXT in DLDIR alone", {"DOCS/SONG.TXT"}, "A:\\DOCS\\", "SONG", "A:\\DOCS\\SONG.TXT",
         "A:\\DOCS\\SONG.TXT"},
        {"DLDIR without final backslash names its parent", {"DOCS/SONG.DOC"}, "A:\\DOCS", "SONG",
         "-", "-"},
        {"the name part of DLDIR is not used", {"DOCS/SONG.DOC"}, "A:\\DOCS\\X.Y", "SONG",
         "A:\\DOCS\\SONG.DOC", "A:\\DOCS\\SONG.DOC"},
        {"no DLDIR: only beside the song", {"DOCS/SONG.DOC"}, "", "SONG", "-", "-"},
        {"song with a directory: beside it first", {"MUSIC/SONG.DOC", "DOCS/SONG.DOC"},
         "A:\\DOCS\\", "A:\\MUSIC\\SONG", "A:\\MUSIC\\SONG.DOC", "A:\\MUSIC\\SONG.DOC"},
        {"song with a directory: DLDIR searched by its name alone", {"DOCS/SONG.DOC"},
         "A:\\DOCS\\", "A:\\MUSIC\\SONG", "A:\\DOCS\\SONG.DOC", "A:\\DOCS\\SONG.DOC"},
        {"song with a directory and no DLDIR", {"SONG.DOC"}, "", "A:\\MUSIC\\SONG", "-", "-"},
        {"a folder is no document", {"SONG.DOC/"}, "", "SONG", "-", "-"},
        {"a wild card in the song name finds nothing", {"SONG.DOC"}, "", "S?NG", "-", "-"},
    };
    for (const DocCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const std::string& f : c.files) make(f);
        std::strncpy(config.dl_dir, c.dl_dir, sizeof config.dl_dir - 1);
        EXPECT_EQ(find(c.base, DOC_PREFER_DOC), c.want_doc);
        EXPECT_EQ(find(c.base, DOC_PREFER_HOSOKU), c.want_hosoku);
    }
}

TEST_F(DocLookupTest, CandidateTooLongForAPathIsSkipped) {
    make("SONG.DOC");
    // The DLDIR candidate would pass 79 characters; the one beside the song
    // is still found.
    std::string long_dir = "A:\\" + std::string(70, 'D') + "\\";
    std::strncpy(config.dl_dir, long_dir.c_str(), sizeof config.dl_dir - 1);
    EXPECT_EQ(find("SONG", DOC_PREFER_HOSOKU), "SONG.DOC");
    EXPECT_EQ(find("NONE", DOC_PREFER_DOC), "-");
}

TEST(PathSplit, BaseAndExtension) {
    struct Case {
        const char* path;
        const char* base;
    };
    const Case cases[] = {
        {"SONG.RCP", "SONG"},
        {"A:\\DIR.X\\SONG.RCP", "A:\\DIR.X\\SONG"},  // a dot in a directory is no extension
        {"A:SONG.MID", "A:SONG"},
        {"DIR\\SONG", "DIR\\SONG"},
        {"\x83\x5C.RCP", "\x83\x5C"},            // "ソ": its trail byte is 0x5C, no separator
        {"\x83\x5C\\A.RCP", "\x83\x5C\\A"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[80] = "x";
        EXPECT_EQ(path_base_of(c.path, out, sizeof out), 0);
        EXPECT_STREQ(out, c.base);
    }
    char small[4] = "x";
    EXPECT_EQ(path_base_of("SONG.RCP", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(path_name_start("A:\\D\\\x83\x5C.RCP"), 5u);
}

}  // namespace
