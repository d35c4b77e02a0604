// CM6 sender on arbitrary names and files: no read outside the image, no
// file left open, the image buffer freed on every way out.
#include "control_file_fuzz.h"
#include "transfer/cm6.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    control_file_fuzz(data, size, rcp_header.cm6_name, CM6_IMAGE_SIZE, send_cm6_file);
    return 0;
}
