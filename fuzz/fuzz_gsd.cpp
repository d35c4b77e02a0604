// GSD sender on arbitrary names and files: no read outside the image, no
// file left open, the image buffer freed on every way out.
#include "control_file_fuzz.h"
#include "transfer/gsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    control_file_fuzz(data, size, rcp_header.gsd_name, GSD_IMAGE_SIZE, send_gsd_file);
    return 0;
}
