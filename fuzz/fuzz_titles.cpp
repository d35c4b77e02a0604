// The filer's title readers on arbitrary bytes: nothing written outside the
// 64-byte title, every file closed again.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "filer/filer_list.h"
#include "song_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = song_fuzz_put(data, size);
    // A heap block of exactly the title's size, so a write past it is caught.
    std::unique_ptr<char[]> title(new char[FILER_TITLE_SIZE]);
    read_smf_title(path, title.get());
    read_rcp_title(path, title.get());
    for (int i = 0; i < FILER_TITLE_SIZE; i++) {
        volatile char c = title[i];  // every byte written (no uninitialised read)
        (void)c;
    }
    if (dosfs_open_count(*sim().dos) != 0) std::abort();
    return 0;
}
