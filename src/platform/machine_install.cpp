#include "platform/machine_install.h"

#include "pc98/machine.h"
#include "platform/console.h"

void machine_install(Machine* m) {
    machine_bind(m);
    if (m) con_reset();
}
