#include "pc98/interrupt_delivery.h"

#include <algorithm>

#include "common/log.h"
#include "pc98/machine.h"

void interrupts_deliver(Machine& m, InterruptCpu& cpu, const InterruptSource& source) {
    const bool outermost = cpu.nesting == 0;
    while (cpu.interrupt_flag) {
        if (cpu.held) {
            if (source.foreground_waiting(source.ctx)) break;
            cpu.held = false;
        }
        const MachineTime now = source.advance(source.ctx);
        const int irq = pic_pending(m.bus.pic);
        if (irq < 0) break;
        if (cpu.run_since >= 0 && now - cpu.run_since >= FOREGROUND_TURN_AFTER &&
            source.foreground_waiting(source.ctx)) {
            cpu.held = true;
            break;
        }
        if (cpu.nesting >= INTERRUPT_MAX_NESTING) {
            dev_warn("interrupt nesting deeper than %d, request held", INTERRUPT_MAX_NESTING);
            break;
        }
        pic_acknowledge(m.bus.pic, irq);
        InterruptHandler handler = m.vectors[m.bus.pic.vector_base + irq];
        if (cpu.run_since < 0) cpu.run_since = now;
        ++cpu.interrupts_delivered;
        ++cpu.nesting;
        cpu.max_nesting = std::max(cpu.max_nesting, cpu.nesting);
        cpu.interrupt_flag = false;
        if (source.enter) source.enter(source.ctx, irq);
        if (handler) handler();
        cpu.interrupt_flag = true;  // IRET restores the flag the interrupt found
        --cpu.nesting;
    }
    if (outermost) cpu.run_since = -1;
}
