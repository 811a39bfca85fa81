/*
 * Turns key codes into script names and back, tells which keys repeat, and works out the bytes a
 * press gives. Two kinds of table drive this: lists searched entry by entry, and runs of
 * consecutive codes where subtraction finds the character, with static_asserts tying the end of
 * each run to its last key. key_bytes tries letters first, then the other character keys, the
 * keypad, the function keys and last a switch for the rest. Nothing here holds state: the
 * modifiers are passed in, so equal arguments give equal bytes.
 */
#include "machine/keys.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace machine {

using namespace matrix;

namespace {

// clang-format off
constexpr KeyName names[] = {
    {key_code(K0_ESC), "ESC"},           {key_code(K0_1), "1"},            {key_code(K0_2), "2"},
    {key_code(K0_3), "3"},               {key_code(K0_4), "4"},            {key_code(K0_5), "5"},
    {key_code(K0_6), "6"},               {key_code(K0_7), "7"},            {key_code(K1_8), "8"},
    {key_code(K1_9), "9"},               {key_code(K1_0), "0"},            {key_code(K1_MINUS), "MINUS"},
    {key_code(K1_CARET), "CARET"},       {key_code(K1_YEN), "YEN"},        {key_code(K1_BS), "BS"},
    {key_code(K1_TAB), "TAB"},           {key_code(K2_Q), "Q"},            {key_code(K2_W), "W"},
    {key_code(K2_E), "E"},               {key_code(K2_R), "R"},            {key_code(K2_T), "T"},
    {key_code(K2_Y), "Y"},               {key_code(K2_U), "U"},            {key_code(K2_I), "I"},
    {key_code(K3_O), "O"},               {key_code(K3_P), "P"},            {key_code(K3_AT), "AT"},
    {key_code(K3_LBRACKET), "LBRACKET"}, {key_code(K3_RETURN), "RETURN"},  {key_code(K3_A), "A"},
    {key_code(K3_S), "S"},               {key_code(K3_D), "D"},            {key_code(K4_F), "F"},
    {key_code(K4_G), "G"},               {key_code(K4_H), "H"},            {key_code(K4_J), "J"},
    {key_code(K4_K), "K"},               {key_code(K4_L), "L"},            {key_code(K4_SEMICOLON), "SEMICOLON"},
    {key_code(K4_COLON), "COLON"},       {key_code(K5_RBRACKET), "RBRACKET"}, {key_code(K5_Z), "Z"},
    {key_code(K5_X), "X"},               {key_code(K5_C), "C"},            {key_code(K5_V), "V"},
    {key_code(K5_B), "B"},               {key_code(K5_N), "N"},            {key_code(K5_M), "M"},
    {key_code(K6_COMMA), "COMMA"},       {key_code(K6_PERIOD), "PERIOD"},  {key_code(K6_SLASH), "SLASH"},
    {key_code(K6_UNDERSCORE), "UNDERSCORE"}, {key_code(K6_SPACE), "SPACE"}, {key_code(K6_XFER), "XFER"},
    {key_code(K6_ROLLUP), "ROLLUP"},     {key_code(K6_ROLLDOWN), "ROLLDOWN"}, {key_code(K7_INS), "INS"},
    {key_code(K7_DEL), "DEL"},           {key_code(K7_UP), "UP"},          {key_code(K7_LEFT), "LEFT"},
    {key_code(K7_RIGHT), "RIGHT"},       {key_code(K7_DOWN), "DOWN"},      {key_code(K7_HOME), "HOME"},
    {key_code(K7_HELP), "HELP"},         {key_code(K8_KP_MINUS), "KP-"},   {key_code(K8_KP_SLASH), "KP/"},
    {key_code(K8_KP7), "KP7"},           {key_code(K8_KP8), "KP8"},        {key_code(K8_KP9), "KP9"},
    {key_code(K8_KP_ASTERISK), "KP*"},   {key_code(K8_KP4), "KP4"},        {key_code(K8_KP5), "KP5"},
    {key_code(K9_KP6), "KP6"},           {key_code(K9_KP_PLUS), "KP+"},    {key_code(K9_KP1), "KP1"},
    {key_code(K9_KP2), "KP2"},           {key_code(K9_KP3), "KP3"},        {key_code(K9_KP_EQUAL), "KP="},
    {key_code(K9_KP0), "KP0"},           {key_code(K9_KP_COMMA), "KP,"},   {key_code(K10_KP_PERIOD), "KP."},
    {key_code(K10_NFER), "NFER"},        {key_code(K10_VF1), "VF1"},       {key_code(K10_VF2), "VF2"},
    {key_code(K10_VF3), "VF3"},          {key_code(K10_VF4), "VF4"},       {key_code(K10_VF5), "VF5"},
    {key_code(K12_STOP), "STOP"},        {key_code(K12_COPY), "COPY"},     {key_code(K12_F1), "F1"},
    {key_code(K12_F2), "F2"},            {key_code(K12_F3), "F3"},         {key_code(K12_F4), "F4"},
    {key_code(K12_F5), "F5"},            {key_code(K12_F6), "F6"},         {key_code(K13_F7), "F7"},
    {key_code(K13_F8), "F8"},            {key_code(K13_F9), "F9"},         {key_code(K13_F10), "F10"},
    {key_code(K14_SHIFT), "SHIFT"},      {key_code(K14_CAPS), "CAPS"},     {key_code(K14_KANA), "KANA"},
    {key_code(K14_GRPH), "GRPH"},        {key_code(K14_CTRL), "CTRL"},
};
// clang-format on

// Unshifted and shifted characters of the main block's character keys, by key code.
struct CharacterKey {
  // 0 is also the code of ESC, so an unfilled entry in character_keys would match ESC before the
  // switch does and give a zero byte. Keep the array's size equal to its number of entries.
  KeyCode code = 0;
  uint8_t plain = 0;
  uint8_t shifted = 0;
};
// clang-format off
constexpr std::array<CharacterKey, 22> character_keys{{
    {key_code(K0_1), '1', '!'},         {key_code(K0_2), '2', '"'},          {key_code(K0_3), '3', '#'},
    {key_code(K0_4), '4', '$'},         {key_code(K0_5), '5', '%'},          {key_code(K0_6), '6', '&'},
    {key_code(K0_7), '7', '\''},        {key_code(K1_8), '8', '('},          {key_code(K1_9), '9', ')'},
    {key_code(K1_0), '0', '0'},         {key_code(K1_MINUS), '-', '='},      {key_code(K1_CARET), '^', '`'},
    {key_code(K1_YEN), 0x5C, '|'},      {key_code(K3_AT), '@', '~'},         {key_code(K3_LBRACKET), '[', '{'},
    {key_code(K4_SEMICOLON), ';', '+'}, {key_code(K4_COLON), ':', '*'},      {key_code(K5_RBRACKET), ']', '}'},
    {key_code(K6_COMMA), ',', '<'},     {key_code(K6_PERIOD), '.', '>'},     {key_code(K6_SLASH), '/', '?'},
    {key_code(K6_UNDERSCORE), '_', '_'},
}};
// clang-format on

// Keys of consecutive codes from `first`, and the character each gives.
struct CharacterRun {
  KeyCode first = 0;
  std::string_view characters;
  // Inclusive: ten letters from Q (10h) end at 10h + 10 - 1 = 19h, which is P.
  constexpr int last() const { return first + static_cast<int>(characters.size()) - 1; }
  constexpr bool holds(KeyCode code) const { return code >= first && code <= last(); }
};

// Letters by key code, in the keyboard's row order.
constexpr CharacterRun letter_rows[3] = {
    {key_code(K2_Q), "qwertyuiop"}, {key_code(K3_A), "asdfghjkl"}, {key_code(K5_Z), "zxcvbnm"}};
// A letter missing from or added to a row would shift the characters after it to the wrong keys;
// these checks catch the changed length, though not two letters swapped.
static_assert(letter_rows[0].last() == key_code(K3_P) && letter_rows[1].last() == key_code(K4_L) &&
              letter_rows[2].last() == key_code(K5_M));

// The keypad always gives its own characters: there is no NumLock.
constexpr CharacterRun keypad{key_code(K8_KP_MINUS), "-/789*456+123=0,."};
// 17 characters from 40h end at 50h, so the run crosses from group 8 through group 9 into group
// 10.
static_assert(keypad.last() == key_code(K10_KP_PERIOD));

// The codes run on from group 12 into group 13 without a gap, so one range covers f1 to f10.
constexpr bool is_function_key(KeyCode code) { return code >= key_code(K12_F1) && code <= key_code(K13_F10); }
constexpr bool is_vf_key(KeyCode code) { return code >= key_code(K10_VF1) && code <= key_code(K10_VF5); }
// f1-f10 give ESC and this byte.
constexpr uint8_t function_key_second_byte[10] = {0x53, 0x54, 0x55, 0x56, 0x57, 0x45, 0x4A, 0x50, 0x51, 0x5A};
// key_bytes indexes the ten bytes by distance from f1, which needs f10 exactly nine codes later.
static_assert(key_code(K12_F1) + 9 == key_code(K13_F10));

// Gives the lower-case letter, from which key_bytes derives the capital and the control code. For
// example 1Fh lies in the second row, at 1Fh - 1Dh = 2, which is 'd'.
std::optional<char> letter_of(KeyCode code) {
  for (const CharacterRun& row : letter_rows) {
    if (row.holds(code)) return row.characters[code - row.first];
  }
  return std::nullopt;
}

// The count tells how many of the four bytes are meant; the others stay zero.
KeyBytes one(uint8_t b) { return KeyBytes{{b}, 1}; }
KeyBytes two(uint8_t b0, uint8_t b1) { return KeyBytes{{b0, b1}, 2}; }

}  // namespace

std::span<const KeyName> key_names() { return names; }

std::optional<KeyCode> key_by_name(std::string_view name) {
  for (const auto& entry : names) {
    // The lengths must be compared first: std::equal takes its length from the caller's name and
    // would read past a shorter entry.
    if (entry.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), entry.name.begin(), [](char a, char b) {
          // Only the caller's character is raised, as the table is in capitals already: "kp7"
          // finds "KP7". The cast keeps toupper defined for bytes above 7Fh.
          return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
        })) {
      return entry.code;
    }
  }
  return std::nullopt;
}

std::string_view key_name(KeyCode code) {
  for (const auto& entry : names) {
    if (entry.code == code) return entry.name;
  }
  return {};
}

bool key_repeats(KeyCode code) {
  // Relies on these five having the highest codes of all keys, from 70h up.
  if (code >= key_code(K14_SHIFT)) return false;  // SHIFT, CAPS, KANA, GRPH, CTRL
  if (is_function_key(code)) return false;
  if (is_vf_key(code)) return false;
  // A code without a key, such as 57h, has an empty name and does not repeat. Keys that give no
  // bytes, such as HELP, still count as repeating here.
  return !key_name(code).empty();
}

KeyBytes key_bytes(KeyCode code, ModifierState modifiers) {
  if (auto letter = letter_of(code)) {
    // CTRL is tested before SHIFT and CAPS, so they make no difference with it: CTRL+C gives 'c' -
    // 'a' + 1 = 3, and the letters cover 1 to 26.
    if (modifiers.ctrl) return one(static_cast<uint8_t>(*letter - 'a' + 1));
    // SHIFT and CAPS do not cancel each other: both together still give a capital.
    const bool upper = modifiers.shift || modifiers.caps;
    return one(static_cast<uint8_t>(upper ? *letter - 'a' + 'A' : *letter));
  }
  for (const auto& key : character_keys) {
    // CAPS and CTRL have no effect on these keys; only SHIFT picks the second character.
    if (key.code == code) return one(modifiers.shift ? key.shifted : key.plain);
  }
  // The modifiers are ignored here. KP7 is 42h, two past the start of the run, so it gives '7'.
  if (keypad.holds(code)) return one(static_cast<uint8_t>(keypad.characters[code - keypad.first]));
  // f7 is 68h, six past f1, so it gives 1Bh 4Ah.
  if (is_function_key(code)) return two(0x1B, function_key_second_byte[code - key_code(K12_F1)]);
  switch (code) {
    case key_code(K0_ESC): return one(0x1B);
    case key_code(K1_BS): return one(0x08);
    case key_code(K1_TAB): return one(0x09);
    case key_code(K3_RETURN): return one(0x0D);
    case key_code(K6_SPACE): return one(0x20);
    case key_code(K7_UP): return one(0x0B);
    // The same byte as BS, so a reader of the bytes cannot tell the two keys apart; the key matrix
    // can.
    case key_code(K7_LEFT): return one(0x08);
    case key_code(K7_RIGHT): return one(0x0C);
    case key_code(K7_DOWN): return one(0x0A);
    case key_code(K7_INS): return two(0x1B, 0x50);
    case key_code(K7_DEL): return two(0x1B, 0x44);
    case key_code(K7_HOME): return one(modifiers.shift ? 0x1E : 0x1A);  // HOME/CLR
    // A count of 0 makes KeyBuffer::push refuse the keystroke, so these keys show up in the matrix
    // but never reach a console read.
    default: return {};  // modifiers, ROLL UP/DOWN, HELP, COPY, STOP, vf1-vf5, XFER, NFER
  }
}

}  // namespace machine
