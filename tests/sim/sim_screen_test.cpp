// The sim machine's screen dumps: text as UTF-8 with double-byte characters
// once, colour letters for reversed cells, and the PNG's pixels (reversed
// cells filled with their colour, strokes showing the graphics behind).
#include <png.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/platform.h"
#include "sim/sim_screen.h"
#include "sim_fixture.h"
#include "temp_folder.h"

namespace {

using SimScreenTest = SimTest;

TEST_F(SimScreenTest, TextDump) {
    con_goto(3, 2);
    con_puts("\x82\xa0" "b\xb1  ");  // あbｱ, then blanks that are trimmed
    con_attr(0);
    text_vram()[2 * 80 + 0].attr = 0x00;  // not shown
    text_vram()[2 * 80 + 0].code = 'X';
    std::string text = sim_screen_text(m);
    EXPECT_EQ(text, "\n  \xe3\x81\x82" "b\xef\xbd\xb1\n" + std::string(23, '\n'));
    EXPECT_EQ(sim_screen_text_at(m, 3, 2, 5), "\xe3\x81\x82" "b\xef\xbd\xb1 ");
}

TEST_F(SimScreenTest, AttributeDump) {
    con_attr(0x203);
    con_puts("ab");
    con_attr(4);
    con_puts("c");
    std::string a = sim_screen_attributes(m);
    EXPECT_EQ(a.substr(0, 5), "cc477");
    EXPECT_EQ(sim_screen_attribute(m, 3, 1), 0x41);
    EXPECT_EQ(a.size(), 25u * 81u);
}

std::vector<uint8_t> read_png(const std::string& path, unsigned* w, unsigned* h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *w = image.width;
    *h = image.height;
    return pixels;
}

TEST_F(SimScreenTest, PngShowsReversedCellsOverTheGraphics) {
    gfx_start();
    DisplayPalette p = gfx_palette();
    p.red[4] = 0;
    p.green[4] = 7;  // level 7 of 15: 0x77
    p.blue[4] = 0;
    gfx_show_palette(p);
    gfx_fill_box(4, 0, 0, 639, 31);
    con_attr(0x201);
    con_puts(" -");   // reversed blue: a blank, and a dash whose stroke shows green
    con_attr(0);
    con_goto(1, 2);
    con_puts("-");    // black dash over green
    TempFile png("sim_screen_test.png");
    const std::string& path = png.path;
    ASSERT_TRUE(sim_screen_png(m, path));
    unsigned w = 0, h = 0;
    std::vector<uint8_t> px = read_png(path, &w, &h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 400u);
    auto rgb = [&](int x, int y) {
        size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
        return px[i] << 16 | px[i + 1] << 8 | px[i + 2];
    };
    EXPECT_EQ(rgb(3, 8), 0x0000FF);    // reversed blank: all blue
    EXPECT_EQ(rgb(11, 2), 0x0000FF);   // reversed dash, off its stroke: blue
    EXPECT_EQ(rgb(12, 9), 0x007700);   // the stroke shows the green box
    EXPECT_EQ(rgb(4, 25), 0x000000);   // black dash stroke
    EXPECT_EQ(rgb(4, 18), 0x007700);   // around it the box
    EXPECT_EQ(rgb(4, 40), 0x000000);   // no box, graphics colour 0 is black
}

}  // namespace
