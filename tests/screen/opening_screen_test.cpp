// The opening box, cell for cell.
#include <string>

#include "platform/console.h"
#include "platform/platform.h"
#include "screen/opening_screen.h"
#include "sim/sim_screen.h"
#include "sim_fixture.h"

namespace {

class OpeningScreenTest : public SimTest {};

// The character of a cell as one token: "." for a blank, the ASCII
// character, or the Shift-JIS pair in hex for the left half of a
// double-byte character ("" for its right half).
std::string cell_token(const TextCell& c) {
    if (c.half == 2) return "";
    if (c.half == 1) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%04X>", c.code);
        return hex;
    }
    if (c.code == 0x20) return ".";
    return std::string(1, static_cast<char>(c.code));
}

std::string row_text(int row, int first, int last) {
    std::string s;
    for (int col = first; col <= last; ++col) s += cell_token(text_vram()[(row - 1) * TEXT_COLUMNS + col - 1]);
    return s;
}

TEST_F(OpeningScreenTest, WholeScreenDump) {
    con_puts("old text");
    show_opening_screen();
    const std::string pad(16, ' ');
    const std::string rule = [] {
        std::string r;
        for (int i = 0; i < 22; ++i) r += "─";
        return r;
    }();
    auto line = [&](const std::string& inner) { return pad + "│" + inner + "│\n"; };
    const std::string empty = line(std::string(44, ' '));
    const std::string want = std::string(5, '\n') +           // rows 1-5
                             pad + "┌" + rule + "┐\n" +        // row 6
                             empty + empty +                   // rows 7-8
                             line("  razevuzo98 & SMF MIDI Player　" + std::string(12, ' ')) +
                             empty + empty +                   // rows 10-11
                             line("      　　　　Ｑｕｅｌｐ" + std::string(20, ' ')) +
                             empty +                           // row 13
                             line(std::string(22, ' ') + "Version 0.83" + std::string(10, ' ')) +
                             empty +                           // row 15
                             line("   Plays RCP, R36 and Standard MIDI Files   ") +
                             line("   Written for the PC-9801 and modern PCs   ") +
                             line("   Free software                            ") +
                             pad + "└" + rule + "┘\n" +        // row 19
                             std::string(3, '\n') +            // rows 20-22
                             std::string(59, ' ') + "Now File Loading\n" +
                             std::string(59, ' ') + "Please Wait ･･･\n" +
                             "\n";                             // row 25
    EXPECT_EQ(sim_screen_text(m), want);
    // The edges are NEC's own ruled-line characters.
    EXPECT_EQ(row_text(6, 17, 20), "<86B1><86A3>");
    EXPECT_EQ(row_text(6, 63, 64), "<86B5>");
    EXPECT_EQ(row_text(7, 17, 18), "<86A5>");
    EXPECT_EQ(row_text(19, 17, 18), "<86B9>");
    EXPECT_EQ(row_text(19, 63, 64), "<86BD>");
    EXPECT_EQ(row_text(24, 72, 74), "\xA5\xA5\xA5");  // half-width dots
}

TEST_F(OpeningScreenTest, AttributesAndGraphicsBox) {
    gfx_start();
    show_opening_screen();
    const uint8_t reversed_blue = con_attribute_byte(ATTR_REVERSE | 1);
    const uint8_t red = con_attribute_byte(4);
    for (int row = 6; row <= 19; ++row) {
        for (int col = 17; col <= 64; ++col) {
            ASSERT_EQ(text_vram()[(row - 1) * TEXT_COLUMNS + col - 1].attr, reversed_blue) << col << "," << row;
        }
    }
    EXPECT_EQ(text_vram()[22 * TEXT_COLUMNS + 59].attr, red);
    EXPECT_EQ(text_vram()[23 * TEXT_COLUMNS + 73].attr, red);
    // Colour 4 fills (130, 85)-(507, 300) inclusive and nothing beyond it.
    const uint8_t* plane = gfx_plane();
    EXPECT_EQ(plane[85 * GFX_WIDTH + 130], 4);
    EXPECT_EQ(plane[300 * GFX_WIDTH + 507], 4);
    EXPECT_EQ(plane[84 * GFX_WIDTH + 130], 0);
    EXPECT_EQ(plane[300 * GFX_WIDTH + 508], 0);
    EXPECT_EQ(plane[301 * GFX_WIDTH + 507], 0);
    EXPECT_EQ(plane[85 * GFX_WIDTH + 129], 0);
    // Later writes are in attribute 7 over the whole screen.
    con_goto(1, 1);
    con_puts("x");
    EXPECT_EQ(text_vram()[0].attr, con_attribute_byte(7));
}

}  // namespace
