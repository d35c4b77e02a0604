// Fresh host folders and files for one test, removed with everything in
// them when the holder goes away.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

// A new empty folder "/tmp/Q" + six characters from A-Z and 0-9. The name
// fits 8.3 and is the same in either case, so it has no NAME~N alias: an
// alias is numbered by sorted order among siblings sharing a stem, and the
// folders parallel tests make and remove in /tmp would shift it. path is
// empty (and the test failed) when no folder could be made.
struct TempFolder {
    TempFolder() {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = "/tmp/Q";
            for (int i = 0; i < 6; ++i) name += alphabet[pick(random)];
            if (mkdir(name.c_str(), 0700) == 0) {
                path = name;
                return;
            }
            if (errno != EEXIST) break;
        }
        ADD_FAILURE() << "TempFolder: no folder could be made in /tmp";
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path;
};

// A file name in a folder of its own, so several builds' tests may run at
// once; the file goes with the folder.
struct TempFile {
    explicit TempFile(const char* name) : path(folder.path + "/" + name) {}
    const char* c_str() const { return path.c_str(); }

    TempFolder folder;
    std::string path;
};
