#pragma once
// The PC-9801 keyboard's key matrix by the names of its BIOS documentation: the keyboard
// BIOS (INT 18h, AH = 04h, AL = group) returns the byte of group KEYGROUP_n, and bit Kn_KEY
// of that byte is set while the key is down. A key's code is 8 x group + the number of its
// bit (K8_KP7 = bit 2 of group 8 = code 42h).
//
// This one table names the keys for the machine, the front-ends' key maps and, through
// the platform's keyboard header, the program. It depends on nothing else.
#include <bit>
#include <cstdint>

namespace machine::matrix {

// One bit of one group's byte. Converts to the byte's mask, as the BIOS result is tested.
template <int Group>
class KeyBit {
 public:
  static_assert(Group >= 0 && Group < 16, "the matrix has groups 0-15");
  // A mask of exactly one bit; anything else does not compile.
  consteval explicit KeyBit(uint8_t mask) : mask_(std::has_single_bit(mask) ? mask : throw "one bit") {}
  constexpr uint8_t mask() const { return mask_; }
  constexpr operator uint8_t() const { return mask_; }

 private:
  uint8_t mask_;
};

// The key code of a key: 8 x its group + the number of its bit.
template <int Group>
constexpr uint8_t key_code(KeyBit<Group> key) {
  return static_cast<uint8_t>(Group * 8 + std::countr_zero(key.mask()));
}

// clang-format off
// Group and its bits from bit 0 (01h) to bit 7 (80h); codes as 8 x group + bit, in hex.
inline constexpr int KEYGROUP_0 = 0;    // codes 00-07
inline constexpr KeyBit<0>  K0_ESC{0x01}, K0_1{0x02}, K0_2{0x04}, K0_3{0x08}, K0_4{0x10}, K0_5{0x20}, K0_6{0x40}, K0_7{0x80};
inline constexpr int KEYGROUP_1 = 1;    // codes 08-0F
inline constexpr KeyBit<1>  K1_8{0x01}, K1_9{0x02}, K1_0{0x04}, K1_MINUS{0x08}, K1_CARET{0x10}, K1_YEN{0x20}, K1_BS{0x40}, K1_TAB{0x80};
inline constexpr int KEYGROUP_2 = 2;    // codes 10-17
inline constexpr KeyBit<2>  K2_Q{0x01}, K2_W{0x02}, K2_E{0x04}, K2_R{0x08}, K2_T{0x10}, K2_Y{0x20}, K2_U{0x40}, K2_I{0x80};
inline constexpr int KEYGROUP_3 = 3;    // codes 18-1F
inline constexpr KeyBit<3>  K3_O{0x01}, K3_P{0x02}, K3_AT{0x04}, K3_LBRACKET{0x08}, K3_RETURN{0x10}, K3_A{0x20}, K3_S{0x40}, K3_D{0x80};
inline constexpr int KEYGROUP_4 = 4;    // codes 20-27
inline constexpr KeyBit<4>  K4_F{0x01}, K4_G{0x02}, K4_H{0x04}, K4_J{0x08}, K4_K{0x10}, K4_L{0x20}, K4_SEMICOLON{0x40}, K4_COLON{0x80};
inline constexpr int KEYGROUP_5 = 5;    // codes 28-2F
inline constexpr KeyBit<5>  K5_RBRACKET{0x01}, K5_Z{0x02}, K5_X{0x04}, K5_C{0x08}, K5_V{0x10}, K5_B{0x20}, K5_N{0x40}, K5_M{0x80};
inline constexpr int KEYGROUP_6 = 6;    // codes 30-37
inline constexpr KeyBit<6>  K6_COMMA{0x01}, K6_PERIOD{0x02}, K6_SLASH{0x04}, K6_UNDERSCORE{0x08}, K6_SPACE{0x10}, K6_XFER{0x20}, K6_ROLLUP{0x40}, K6_ROLLDOWN{0x80};
inline constexpr int KEYGROUP_7 = 7;    // codes 38-3F; HOME is HOME/CLR
inline constexpr KeyBit<7>  K7_INS{0x01}, K7_DEL{0x02}, K7_UP{0x04}, K7_LEFT{0x08}, K7_RIGHT{0x10}, K7_DOWN{0x20}, K7_HOME{0x40}, K7_HELP{0x80};
inline constexpr int KEYGROUP_8 = 8;    // codes 40-47, the keypad
inline constexpr KeyBit<8>  K8_KP_MINUS{0x01}, K8_KP_SLASH{0x02}, K8_KP7{0x04}, K8_KP8{0x08}, K8_KP9{0x10}, K8_KP_ASTERISK{0x20}, K8_KP4{0x40}, K8_KP5{0x80};
inline constexpr int KEYGROUP_9 = 9;    // codes 48-4F, the keypad
inline constexpr KeyBit<9>  K9_KP6{0x01}, K9_KP_PLUS{0x02}, K9_KP1{0x04}, K9_KP2{0x08}, K9_KP3{0x10}, K9_KP_EQUAL{0x20}, K9_KP0{0x40}, K9_KP_COMMA{0x80};
inline constexpr int KEYGROUP_10 = 10;  // codes 50-57; 57 has no key
inline constexpr KeyBit<10> K10_KP_PERIOD{0x01}, K10_NFER{0x02}, K10_VF1{0x04}, K10_VF2{0x08}, K10_VF3{0x10}, K10_VF4{0x20}, K10_VF5{0x40};
inline constexpr int KEYGROUP_11 = 11;  // codes 58-5F: no keys
inline constexpr int KEYGROUP_12 = 12;  // codes 60-67
inline constexpr KeyBit<12> K12_STOP{0x01}, K12_COPY{0x02}, K12_F1{0x04}, K12_F2{0x08}, K12_F3{0x10}, K12_F4{0x20}, K12_F5{0x40}, K12_F6{0x80};
inline constexpr int KEYGROUP_13 = 13;  // codes 68-6F; 6C-6F have no key
inline constexpr KeyBit<13> K13_F7{0x01}, K13_F8{0x02}, K13_F9{0x04}, K13_F10{0x08};
inline constexpr int KEYGROUP_14 = 14;  // codes 70-77; 75-77 have no key
inline constexpr KeyBit<14> K14_SHIFT{0x01}, K14_CAPS{0x02}, K14_KANA{0x04}, K14_GRPH{0x08}, K14_CTRL{0x10};
inline constexpr int KEYGROUP_15 = 15;  // codes 78-7F: no keys
// clang-format on

}  // namespace machine::matrix
