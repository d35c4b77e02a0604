// Intel 8259A programmable interrupt controller (the PC-98's master):
// edge-triggered requests, a mask register and in-service bits cleared by
// end-of-interrupt commands.
#pragma once

#include <cstdint>

constexpr uint16_t PORT_PIC_COMMAND = 0x00;  // write: ICW1, OCW2, OCW3
constexpr uint16_t PORT_PIC_MASK = 0x02;     // read/write: IMR (OCW1)

// The PC-98's lines on the master controller that the machines watch.
constexpr int IRQ_TIMER = 0;  // the interval timer (8253 counter 0)

struct Pic {
    uint8_t imr;  // mask register, bit n set: IRQ n masked
    uint8_t irr;  // requests not yet taken
    uint8_t isr;  // requests being served
    uint8_t vector_base;  // vector of IRQ 0 (08h on the PC-98)
    // internal:
    uint8_t init_step;  // ICW2-4 still expected after an ICW1
    bool read_isr;      // OCW3 selected the ISR for reads of port 0x00
};

// Line irq is masked (its IMR bit set), or has a request not yet taken.
inline bool pic_line_masked(const Pic& pic, int irq) { return (pic.imr >> irq & 1) != 0; }
inline bool pic_line_requested(const Pic& pic, int irq) { return (pic.irr >> irq & 1) != 0; }

// After the BIOS set-up: vectors from 08h, every line masked but the keyboard.
void pic_reset(Pic& pic);
// A rising edge on line irq.
void pic_raise(Pic& pic, int irq);
void pic_write(Pic& pic, uint16_t port, uint8_t value);
uint8_t pic_read(Pic& pic, uint16_t port);
// The line the CPU would be interrupted for now, or -1: requested, not
// masked, and no line of the same or higher priority in service.
int pic_pending(const Pic& pic);
// The CPU takes the interrupt of line irq: request moves to in-service.
void pic_acknowledge(Pic& pic, int irq);
