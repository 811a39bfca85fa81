/*
 * One constant table holds the key data, and the routines here turn a row of it into text, filled
 * shapes and sound. The legend writers walk their own lists of codes, look each code up and print
 * its label at the cell stored in the row. key_action works from a row its caller already holds
 * and leaves that row's cell and label in last_key. practice_step prints that record again in cyan
 * on its next pass, which takes the yellow highlight away.
 */
#include "practice/key_table.h"

#include "platform/console.h"
#include "platform/graphics.h"
#include "sound/tone.h"
#include "text/escapes.h"

namespace program {

// clang-format off
// code, label, legend column and row, fill colour, polygons in fill order, note (Hz, ms).
constexpr KeyEntry key_table[36] = {
    {1, "\x82\x50" /* １ */, 64, 23, 1, {make_polygon(outline_1)}, 1, 440, 100},
    {2, "\x82\x51" /* ２ */, 66, 23, 1, {make_polygon(outline_2)}, 1, 494, 100},
    {3, "\x82\x52" /* ３ */, 68, 23, 1, {make_polygon(outline_3)}, 1, 554, 100},
    {4, "\x82\x53" /* ４ */, 64, 22, 1, {make_polygon(outline_4), make_polygon(counter_4)}, 2, 587, 100},
    {5, "\x82\x54" /* ５ */, 66, 22, 1, {make_polygon(outline_5)}, 1, 659, 100},
    {6, "\x82\x55" /* ６ */, 68, 22, 1, {make_polygon(outline_6), make_polygon(counter_6)}, 2, 740, 100},
    {7, "\x82\x56" /* ７ */, 64, 21, 1, {make_polygon(outline_7)}, 1, 831, 100},
    {8, "\x82\x57" /* ８ */, 66, 21, 1, {make_polygon(outline_8), make_polygon(counter_8_upper), make_polygon(counter_8_lower)}, 3, 880, 100},
    {9, "\x82\x58" /* ９ */, 68, 21, 1, {make_polygon(outline_9), make_polygon(counter_9)}, 2, 988, 100},
    {0, "\x82\x4F" /* ０ */, 64, 24, 1, {make_polygon(outline_0), make_polygon(counter_0)}, 2, 1108, 100},
    {'A', "\x82\x60" /* Ａ */, 9, 22, 2, {make_polygon(outline_A), make_polygon(counter_A)}, 2, 440, 100},
    {'B', "\x82\x61" /* Ｂ */, 26, 23, 2, {make_polygon(outline_B), make_polygon(counter_B_upper), make_polygon(counter_B_lower)}, 3, 494, 100},
    {'C', "\x82\x62" /* Ｃ */, 18, 23, 2, {make_polygon(outline_C)}, 1, 554, 100},
    {'D', "\x82\x63" /* Ｄ */, 17, 22, 2, {make_polygon(outline_D), make_polygon(counter_D)}, 2, 587, 100},
    {'E', "\x82\x64" /* Ｅ */, 16, 21, 2, {make_polygon(outline_E)}, 1, 659, 100},
    {'F', "\x82\x65" /* Ｆ */, 21, 22, 2, {make_polygon(outline_F)}, 1, 740, 100},
    {'G', "\x82\x66" /* Ｇ */, 25, 22, 2, {make_polygon(outline_G)}, 1, 831, 100},
    {'H', "\x82\x67" /* Ｈ */, 29, 22, 2, {make_polygon(outline_H)}, 1, 880, 100},
    {'I', "\x82\x68" /* Ｉ */, 36, 21, 2, {make_polygon(outline_I)}, 1, 988, 100},
    {'J', "\x82\x69" /* Ｊ */, 33, 22, 2, {make_polygon(outline_J)}, 1, 1108, 100},
    {'K', "\x82\x6A" /* Ｋ */, 37, 22, 2, {make_polygon(outline_K)}, 1, 1174, 100},
    {'L', "\x82\x6B" /* Ｌ */, 41, 22, 2, {make_polygon(outline_L)}, 1, 1318, 100},
    {'M', "\x82\x6C" /* Ｍ */, 34, 23, 2, {make_polygon(outline_M)}, 1, 1480, 100},
    {'N', "\x82\x6D" /* Ｎ */, 30, 23, 2, {make_polygon(outline_N)}, 1, 1662, 100},
    {'O', "\x82\x6E" /* Ｏ */, 40, 21, 2, {make_polygon(outline_O), make_polygon(counter_O)}, 2, 1480, 100},
    {'P', "\x82\x6F" /* Ｐ */, 44, 21, 2, {make_polygon(outline_P), make_polygon(counter_P)}, 2, 1318, 100},
    {'Q', "\x82\x70" /* Ｑ */, 8, 21, 2, {make_polygon(outline_Q), make_polygon(counter_Q_upper), make_polygon(counter_Q_lower)}, 3, 1174, 100},
    {'R', "\x82\x71" /* Ｒ */, 20, 21, 2, {make_polygon(outline_R), make_polygon(counter_R)}, 2, 1108, 100},
    {'S', "\x82\x72" /* Ｓ */, 13, 22, 2, {make_polygon(outline_S)}, 1, 988, 100},
    {'T', "\x82\x73" /* Ｔ */, 24, 21, 2, {make_polygon(outline_T)}, 1, 880, 100},
    {'U', "\x82\x74" /* Ｕ */, 32, 21, 2, {make_polygon(outline_U)}, 1, 831, 100},
    {'V', "\x82\x75" /* Ｖ */, 22, 23, 2, {make_polygon(outline_V)}, 1, 740, 100},
    {'W', "\x82\x76" /* Ｗ */, 12, 21, 2, {make_polygon(outline_W)}, 1, 659, 100},
    {'X', "\x82\x77" /* Ｘ */, 14, 23, 2, {make_polygon(outline_X)}, 1, 587, 100},
    {'Y', "\x82\x78" /* Ｙ */, 28, 21, 2, {make_polygon(outline_Y)}, 1, 554, 100},
    {'Z', "\x82\x79" /* Ｚ */, 10, 23, 2, {make_polygon(outline_Z)}, 1, 494, 100},
};
// clang-format on

LastKey last_key;

namespace {

// Legend order: keypad rows 1 2 3, 4 5 6, 7 8 9, then 0; letters Q to P, A to L, Z to M.
constexpr int16_t keypad_legend_codes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
// Sets only the order of writing; the position on screen comes from the cell stored in each table
// row.
constexpr char letter_legend_order[] = "QWERTYUIOPASDFGHJKLZXCVBNM";

// Scans the table from the top and returns a pointer into it, or null when no row matches. Digits
// are stored as the numbers 0 to 9, not as characters, so 7 finds the keypad seven while '7' (55)
// finds nothing.
const KeyEntry* entry_for(int16_t code) {
  for (const KeyEntry& entry : key_table) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

void write_label(const KeyEntry& entry) {
  platform::gotoxy(entry.legend_column, entry.legend_row);
  platform::printf("%s", entry.label);
}

}  // namespace

void draw_keypad_legend() {
  attr_cyan();
  // The lookup result is dereferenced directly, so every code in the list must have a row in
  // key_table.
  for (int16_t code : keypad_legend_codes) write_label(*entry_for(code));
}

void draw_letter_legend() {
  attr_cyan();
  for (const char* letter = letter_legend_order; *letter != 0; ++letter) write_label(*entry_for(*letter));
}

void key_action(const KeyEntry& entry) {
  // The colour has to be selected before write_label, which sets none itself.
  attr_yellow();
  write_label(entry);
  platform::setfillstyle(1, entry.fill_colour);
  // The outline is filled without consulting polygon_count, so a row must have at least one
  // polygon.
  platform::fillpoly(entry.polygons[0].count, entry.polygons[0].points);
  if (entry.polygon_count > 1) {
    // Counters are painted in colour 0 after the outline to open the holes in the glyph; filled
    // first, they would be covered by it. For 8, polygon_count is 3 and the loop fills indexes 1
    // and 2; for 1 there is no counter and this is skipped.
    platform::setfillstyle(1, 0);
    for (int16_t i = 1; i < entry.polygon_count; ++i) {
      platform::fillpoly(entry.polygons[i].count, entry.polygons[i].points);
    }
  }
  tone(entry.frequency_hz, entry.duration_ms);
  attr_cyan();
  // Each call overwrites the record, so it describes the latest key only.
  last_key.column = entry.legend_column;
  last_key.row = entry.legend_row;
  // Two label bytes and a closing zero fill the three-byte array exactly, and the zero lets
  // practice_step print it with %s.
  last_key.label[0] = entry.label[0];
  last_key.label[1] = entry.label[1];
  last_key.label[2] = 0;
}

}  // namespace program
