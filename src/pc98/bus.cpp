#include "pc98/bus.h"

#include "common/log.h"
#include "pc98/bus_midi_ports.h"

namespace {

void raise_irq0(void* ctx, MachineTime) { pic_raise(static_cast<Pc98Bus*>(ctx)->pic, 0); }

}  // namespace

void bus_connect_midi(Pc98Bus& bus, const MidiTap& tap, bool serial_line_connected) {
    bus.midi_tap = tap;
    bus.midi_setup.serial_cs_active = serial_line_connected;
}

void bus_reset(Pc98Bus& bus, bool eight_mhz_family) {
    MidiTap tap = bus.midi_tap;  // the machine's wiring survives a reset
    MidiDeviceSetup setup = bus.midi_setup;
    bus = Pc98Bus{};
    bus.midi_tap = tap;
    bus.midi_setup = setup;
    midi_devices_reset(bus);
    bus.pit.irq_ctx = &bus;
    bus.pit.on_irq0 = raise_irq0;
    pit_reset(bus.pit, eight_mhz_family);
    pic_reset(bus.pic);
}

uint8_t bus_in8(Pc98Bus& bus, uint16_t port, MachineTime now) {
    switch (port) {
    case PORT_PIC_COMMAND:
    case PORT_PIC_MASK:
        pit_advance(bus.pit, now);
        return pic_read(bus.pic, port);
    case PORT_PIT_COUNTER0:
    case PORT_PIT_COUNTER2:
    case PORT_PIT_CONTROL: return pit_read(bus.pit, port, now);
    case PORT_IO_WAIT: return 0xFF;
    case PORT_USART_DATA:
    case PORT_USART_CONTROL:
    case PORT_SYSTEM_B:
        if (!bus.midi_setup.serial.present) return 0xFF;
        return usart_read(bus.usart, port, now);
    default: {
        uint8_t v;
        if (midi_devices_in8(bus, port, now, &v)) return v;
        ++bus.unknown_accesses;
        dev_warn("bus_in8: port %04X not modelled", port);
        return 0xFF;
    }
    }
}

void bus_out8(Pc98Bus& bus, uint16_t port, uint8_t value, MachineTime now) {
    switch (port) {
    case PORT_PIC_COMMAND:
    case PORT_PIC_MASK:
        pit_advance(bus.pit, now);
        pic_write(bus.pic, port, value);
        return;
    case PORT_PIT_COUNTER0:
    case PORT_PIT_COUNTER2:
    case PORT_PIT_CONTROL: pit_write(bus.pit, port, value, now); return;
    case PORT_IO_WAIT: return;
    case PORT_DISPLAY_MODE:
        bus.display_mode_writes[0] = value;
        ++bus.display_mode_writes[1];
        if (value == 0x01) bus.analog_palette = true;
        if (value == 0x00) bus.analog_palette = false;
        return;
    case PORT_PALETTE_INDEX: bus.palette_index = value & 0x0F; return;
    case PORT_PALETTE_GREEN: bus.palette_rgb[bus.palette_index][1] = value & 0x0F; return;
    case PORT_PALETTE_RED: bus.palette_rgb[bus.palette_index][0] = value & 0x0F; return;
    case PORT_PALETTE_BLUE: bus.palette_rgb[bus.palette_index][2] = value & 0x0F; return;
    case PORT_USART_DATA:
    case PORT_USART_CONTROL:
        if (bus.midi_setup.serial.present) {
            usart_write(bus.usart, port, value, now);
        }
        return;
    default:
        if (midi_devices_out8(bus, port, value, now)) return;
        ++bus.unknown_accesses;
        dev_warn("bus_out8: port %04X <- %02X not modelled", port, value);
        return;
    }
}

uint16_t bus_in16(Pc98Bus& bus, uint16_t port, MachineTime now) {
    uint16_t v;
    if (midi_devices_in16(bus, port, now, &v)) return v;  // the S-MPU's native ports
    switch (port) {
    default:
        // A 16-bit access of an 8-bit device reads the port and the next one.
        return static_cast<uint16_t>(bus_in8(bus, port, now) | bus_in8(bus, port + 1, now) << 8);
    }
}

void bus_out16(Pc98Bus& bus, uint16_t port, uint16_t value, MachineTime now) {
    if (midi_devices_out16(bus, port, value, now)) return;  // the S-MPU's native ports
    switch (port) {
    default:
        bus_out8(bus, port, static_cast<uint8_t>(value), now);
        bus_out8(bus, port + 1, static_cast<uint8_t>(value >> 8), now);
        return;
    }
}
