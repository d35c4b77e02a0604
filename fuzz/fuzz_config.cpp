// QUELP.CFG reader on arbitrary bytes: no read out of bounds, every string
// freed again.
#include <cstdint>
#include <cstdlib>

#include "config/config.h"
#include "platform/machine_install.h"
#include "sim/sim_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SimMachine sim_machine;
    if (!machine_installed()) machine_install(&sim_machine);
    uint64_t before = sim_machine.heap_used;
    // A small far heap now and then, so the out-of-memory paths run too.
    sim_machine.heap_limit = size > 0 && data[0] == 'M' ? before + 64 : 0;
    config_reader_from_memory(data, static_cast<uint32_t>(size));
    parse_config();
    config_release();
    if (sim_machine.heap_used != before) std::abort();
    return 0;
}
