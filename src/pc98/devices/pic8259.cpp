#include "pc98/devices/pic8259.h"

#include "common/log.h"

void pic_reset(Pic& pic) {
    pic = Pic{};
    pic.imr = 0xFD;
    pic.vector_base = 0x08;
}

void pic_raise(Pic& pic, int irq) { pic.irr = static_cast<uint8_t>(pic.irr | (1u << irq)); }

int pic_pending(const Pic& pic) {
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (pic.isr & bit) return -1;  // fully nested: lower lines wait
        if ((pic.irr & bit) && !(pic.imr & bit)) return irq;
    }
    return -1;
}

void pic_acknowledge(Pic& pic, int irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
    pic.isr = static_cast<uint8_t>(pic.isr | bit);
}

void pic_write(Pic& pic, uint16_t port, uint8_t value) {
    if (port == PORT_PIC_MASK) {
        if (pic.init_step > 0) {
            if (pic.init_step == 3) pic.vector_base = value & 0xF8;
            --pic.init_step;
            return;
        }
        pic.imr = value;
        return;
    }
    if (value & 0x10) {  // ICW1: start of initialisation
        pic.imr = 0;
        pic.isr = 0;
        pic.irr = 0;
        pic.init_step = (value & 0x01) ? 3 : 2;  // ICW2, ICW3, ICW4 when asked
        return;
    }
    if (value & 0x08) {  // OCW3
        if (value & 0x02) pic.read_isr = value & 0x01;
        return;
    }
    switch (value >> 5) {  // OCW2
    case 1:                // non-specific EOI: the highest line in service
        for (int irq = 0; irq < 8; ++irq) {
            if (pic.isr & (1u << irq)) {
                pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << irq));
                break;
            }
        }
        return;
    case 3:  // specific EOI
        pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << (value & 7)));
        return;
    default: dev_warn("pic_write: OCW2 %02X not modelled", value); return;
    }
}

uint8_t pic_read(Pic& pic, uint16_t port) {
    if (port == PORT_PIC_MASK) return pic.imr;
    return pic.read_isr ? pic.isr : pic.irr;
}
