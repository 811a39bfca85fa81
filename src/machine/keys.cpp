#include "machine/keys.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace machine {

namespace {

constexpr KeyName names[] = {
    {0x00, "ESC"},      {0x01, "1"},        {0x02, "2"},         {0x03, "3"},       {0x04, "4"},
    {0x05, "5"},        {0x06, "6"},        {0x07, "7"},         {0x08, "8"},       {0x09, "9"},
    {0x0A, "0"},        {0x0B, "MINUS"},    {0x0C, "CARET"},     {0x0D, "YEN"},     {0x0E, "BS"},
    {0x0F, "TAB"},      {0x10, "Q"},        {0x11, "W"},         {0x12, "E"},       {0x13, "R"},
    {0x14, "T"},        {0x15, "Y"},        {0x16, "U"},         {0x17, "I"},       {0x18, "O"},
    {0x19, "P"},        {0x1A, "AT"},       {0x1B, "LBRACKET"},  {0x1C, "RETURN"},  {0x1D, "A"},
    {0x1E, "S"},        {0x1F, "D"},        {0x20, "F"},         {0x21, "G"},       {0x22, "H"},
    {0x23, "J"},        {0x24, "K"},        {0x25, "L"},         {0x26, "SEMICOLON"}, {0x27, "COLON"},
    {0x28, "RBRACKET"}, {0x29, "Z"},        {0x2A, "X"},         {0x2B, "C"},       {0x2C, "V"},
    {0x2D, "B"},        {0x2E, "N"},        {0x2F, "M"},         {0x30, "COMMA"},   {0x31, "PERIOD"},
    {0x32, "SLASH"},    {0x33, "UNDERSCORE"}, {0x34, "SPACE"},   {0x35, "XFER"},    {0x36, "ROLLUP"},
    {0x37, "ROLLDOWN"}, {0x38, "INS"},      {0x39, "DEL"},       {0x3A, "UP"},      {0x3B, "LEFT"},
    {0x3C, "RIGHT"},    {0x3D, "DOWN"},     {0x3E, "HOME"},      {0x3F, "HELP"},    {0x40, "KP-"},
    {0x41, "KP/"},      {0x42, "KP7"},      {0x43, "KP8"},       {0x44, "KP9"},     {0x45, "KP*"},
    {0x46, "KP4"},      {0x47, "KP5"},      {0x48, "KP6"},       {0x49, "KP+"},     {0x4A, "KP1"},
    {0x4B, "KP2"},      {0x4C, "KP3"},      {0x4D, "KP="},       {0x4E, "KP0"},     {0x4F, "KP,"},
    {0x50, "KP."},      {0x51, "NFER"},     {0x52, "VF1"},       {0x53, "VF2"},     {0x54, "VF3"},
    {0x55, "VF4"},      {0x56, "VF5"},      {0x60, "STOP"},      {0x61, "COPY"},    {0x62, "F1"},
    {0x63, "F2"},       {0x64, "F3"},       {0x65, "F4"},        {0x66, "F5"},      {0x67, "F6"},
    {0x68, "F7"},       {0x69, "F8"},       {0x6A, "F9"},        {0x6B, "F10"},     {0x70, "SHIFT"},
    {0x71, "CAPS"},     {0x72, "KANA"},     {0x73, "GRPH"},      {0x74, "CTRL"},
};

// Unshifted and shifted characters of the main block's character keys, by key code.
struct CharacterKey {
  KeyCode code;
  uint8_t plain;
  uint8_t shifted;
};
constexpr std::array<CharacterKey, 22> character_keys{{
    {0x01, '1', '!'}, {0x02, '2', '"'}, {0x03, '3', '#'}, {0x04, '4', '$'}, {0x05, '5', '%'},
    {0x06, '6', '&'}, {0x07, '7', '\''}, {0x08, '8', '('}, {0x09, '9', ')'}, {0x0A, '0', '0'},
    {0x0B, '-', '='}, {0x0C, '^', '`'}, {0x0D, 0x5C, '|'}, {0x1A, '@', '~'}, {0x1B, '[', '{'},
    {0x26, ';', '+'}, {0x27, ':', '*'}, {0x28, ']', '}'}, {0x30, ',', '<'}, {0x31, '.', '>'},
    {0x32, '/', '?'}, {0x33, '_', '_'},
}};

// Letters by key code, in the keyboard's row order.
constexpr std::string_view letter_row_1 = "qwertyuiop";  // 0x10-0x19
constexpr std::string_view letter_row_2 = "asdfghjkl";   // 0x1D-0x25
constexpr std::string_view letter_row_3 = "zxcvbnm";     // 0x29-0x2F

// The keypad always gives its own characters: there is no NumLock.
constexpr std::string_view keypad_characters = "-/789*456+123=0,.";  // 0x40-0x50

constexpr uint8_t function_key_second_byte[10] = {0x53, 0x54, 0x55, 0x56, 0x57, 0x45, 0x4A, 0x50, 0x51, 0x5A};

std::optional<char> letter_of(KeyCode code) {
  if (code >= 0x10 && code <= 0x19) return letter_row_1[code - 0x10];
  if (code >= 0x1D && code <= 0x25) return letter_row_2[code - 0x1D];
  if (code >= 0x29 && code <= 0x2F) return letter_row_3[code - 0x29];
  return std::nullopt;
}

KeyBytes one(uint8_t b) { return KeyBytes{{b}, 1}; }
KeyBytes two(uint8_t b0, uint8_t b1) { return KeyBytes{{b0, b1}, 2}; }

}  // namespace

std::span<const KeyName> key_names() { return names; }

std::optional<KeyCode> key_by_name(std::string_view name) {
  for (const auto& entry : names) {
    if (entry.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), entry.name.begin(), [](char a, char b) {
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
  if (code >= key::shift) return false;                // SHIFT, CAPS, KANA, GRPH, CTRL
  if (code >= 0x62 && code <= 0x6B) return false;      // f1-f10
  if (code >= 0x52 && code <= 0x56) return false;      // vf1-vf5
  return !key_name(code).empty();
}

KeyBytes key_bytes(KeyCode code, ModifierState modifiers) {
  if (auto letter = letter_of(code)) {
    if (modifiers.ctrl) return one(static_cast<uint8_t>(*letter - 'a' + 1));
    const bool upper = modifiers.shift || modifiers.caps;
    return one(static_cast<uint8_t>(upper ? *letter - 'a' + 'A' : *letter));
  }
  for (const auto& key : character_keys) {
    if (key.code == code) return one(modifiers.shift ? key.shifted : key.plain);
  }
  if (code >= 0x40 && code <= 0x50) return one(static_cast<uint8_t>(keypad_characters[code - 0x40]));
  if (code >= 0x62 && code <= 0x6B) return two(0x1B, function_key_second_byte[code - 0x62]);
  switch (code) {
    case key::esc: return one(0x1B);
    case key::backspace: return one(0x08);
    case key::tab: return one(0x09);
    case key::return_key: return one(0x0D);
    case key::space: return one(0x20);
    case key::up: return one(0x0B);
    case key::left: return one(0x08);
    case key::right: return one(0x0C);
    case key::down: return one(0x0A);
    case 0x38: return two(0x1B, 0x50);  // INS
    case 0x39: return two(0x1B, 0x44);  // DEL
    case 0x3E: return one(modifiers.shift ? 0x1E : 0x1A);  // HOME/CLR
    default: return {};  // modifiers, ROLL UP/DOWN, HELP, COPY, STOP, vf1-vf5, XFER, NFER
  }
}

}  // namespace machine
