// The track list on the right of the play screen: 18 tracks a page, one per
// row from row 6, with channel, key shift, step shift and comment.
#pragma once

constexpr int TRACK_LIST_ROWS = 18;       // tracks listed per page
constexpr int TRACK_LIST_TOP_ROW = 6;     // screen row of the page's first track
constexpr int TRACK_LIST_CH_COLUMN = 34;  // screen column of the CH field

// Writes the TR column (column 31, rows 6-23) in the current attribute:
// " 1" to "18" for page 0, "19" to "36" for page 1.
void draw_track_numbers(int page);

// Lists tracks 18 * page + 1 ... 18 * page + 18 of a Recomposer song
// ("-- --- ---" for rows past a Recomposer 3 song's last track); leaves the
// full-screen window and attribute 7.
void draw_rcp_track_list(int page);
// Whether the loaded Recomposer song's tracks take two pages (T flips
// them): a 36-track Recomposer 2 song, a Recomposer 3 song of more than 18.
bool rcp_track_list_has_two_pages();

// Lists the first 18 tracks of a Standard MIDI File ("-- --- ---" for rows
// past its last track); leaves the full-screen window and attribute 7.
void draw_smf_track_list();

// The track list of the loaded song for the current track page: the SMF
// list for a Standard MIDI File, else the Recomposer list of that page.
void redraw_track_list();
