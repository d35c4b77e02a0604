// Taking the screen and the STOP key over and giving them back.
#include "app/console_setup.h"
#include "config/config.h"
#include "machine_access.h"
#include "platform/console.h"
#include "sim_fixture.h"

namespace {

class ConsoleSetupTest : public SimTest {};

TEST_F(ConsoleSetupTest, SetupShowsTheBuiltInColoursAndHidesRowAndCursor) {
    console_setup();
    EXPECT_TRUE(m.gfx_on);
    EXPECT_TRUE(display_analog_palette(m));
    EXPECT_FALSE(m.function_row_shown);
    EXPECT_FALSE(m.cursor_visible);
    const uint8_t want[6][3] = {{4, 4, 4}, {0, 10, 15}, {10, 15, 0}, {15, 15, 15}, {0, 0, 0}, {15, 5, 10}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The display hardware shows them, as red, green, blue.
        EXPECT_EQ(display_levels(m, i).red, want[i][0]);
        EXPECT_EQ(display_levels(m, i).green, want[i][1]);
        EXPECT_EQ(display_levels(m, i).blue, want[i][2]);
    }
    // Entry 6 keeps the kit's yellow until the configuration is applied.
    EXPECT_EQ(display_levels(m, 6).red, 15);
    EXPECT_EQ(display_levels(m, 6).green, 15);
    EXPECT_EQ(display_levels(m, 6).blue, 0);
}

TEST_F(ConsoleSetupTest, ApplyPaletteSetsOnlyColoursZeroToSix) {
    console_setup();
    const DisplayPalette before = m.palette;
    for (int i = 0; i < 16; ++i) {
        config.palette_red[i] = static_cast<uint8_t>(i);
        config.palette_green[i] = 1;
        config.palette_blue[i] = static_cast<uint8_t>(15 - i);
    }
    apply_palette();
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        if (i < 7) {
            EXPECT_EQ(display_levels(m, i).red, i);
            EXPECT_EQ(display_levels(m, i).green, 1);
            EXPECT_EQ(display_levels(m, i).blue, 15 - i);
        } else {
            EXPECT_EQ(m.palette.red[i], before.red[i]);
            EXPECT_EQ(m.palette.blue[i], before.blue[i]);
        }
    }
    config = ConfigData{};
}

TEST_F(ConsoleSetupTest, RestoreGivesBackAPlainTextScreen) {
    console_setup();
    con_window(10, 5, 20, 8);
    con_puts("leftover");
    console_restore();
    EXPECT_FALSE(m.gfx_on);
    EXPECT_TRUE(m.function_row_shown);
    EXPECT_TRUE(m.cursor_visible);
    EXPECT_EQ(display_levels(m, 0).red + display_levels(m, 0).green + display_levels(m, 0).blue, 0);
    for (int i = 0; i < TEXT_COLUMNS * TEXT_ROWS; ++i) ASSERT_EQ(text_vram()[i].code, 0x20) << i;
    // The window is the whole screen again: a write at (1, 25) lands there.
    con_goto(1, 25);
    con_puts("Z");
    EXPECT_EQ(text_vram()[24 * TEXT_COLUMNS].code, 'Z');
}

TEST_F(ConsoleSetupTest, StopKeyDoesNothingWhileHookedAndBreaksAfterwards) {
    hook_stop_key();
    EXPECT_EQ(saved_stop_vector, &bios_stop_handler);
    m.press_key_at_us(1000, KEY_STOP);
    delay_ms(5);
    EXPECT_EQ(m.stop_breaks, 0u);
    EXPECT_TRUE(m.interrupt_flag);
    unhook_stop_key();
    EXPECT_EQ(m.vectors[VECTOR_STOP_KEY], &bios_stop_handler);
    m.press_key_at_us(10'000, KEY_STOP);
    delay_ms(10);
    EXPECT_EQ(m.stop_breaks, 1u);
}

TEST_F(ConsoleSetupTest, HookRereadsTheVectorEachTime) {
    // A child process that put its own STOP handler in place gets it back.
    hook_stop_key();
    unhook_stop_key();
    auto child_handler = [] {};
    set_vector(VECTOR_STOP_KEY, child_handler);
    hook_stop_key();
    EXPECT_EQ(m.vectors[VECTOR_STOP_KEY], &stop_key_handler);
    unhook_stop_key();
    EXPECT_EQ(m.vectors[VECTOR_STOP_KEY], static_cast<InterruptHandler>(child_handler));
}

}  // namespace
