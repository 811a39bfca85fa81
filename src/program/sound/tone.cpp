/*
 * Plays fixed tables of notes on the beeper: a jingle hands its table to a loop that sounds the
 * notes in turn, each one holding up the caller until it ends.
 */
#include "sound/tone.h"

#include "platform/sound.h"

namespace program {

namespace {

struct Note {
  uint16_t frequency_hz = 0;
  uint16_t duration_ms = 0;
};

constexpr Note spiral_notes[5] = {{880, 100}, {988, 100}, {1108, 100}, {1318, 100}, {1760, 400}};
constexpr Note squares_notes[5] = {{880, 100}, {988, 100}, {1318, 100}, {1108, 100}, {1480, 400}};
constexpr Note triangles_notes[5] = {{880, 100}, {1108, 100}, {1318, 100}, {1108, 100}, {880, 400}};

// The array reference accepts five notes exactly; a table of another length does not compile.
void play(const Note (&notes)[5]) {
  for (const Note& note : notes) tone(note.frequency_hz, note.duration_ms);
}

}  // namespace

void tone(uint16_t frequency_hz, uint16_t duration_ms) {
  platform::speaker_on(frequency_hz);
  platform::wait_ms(duration_ms);
  platform::speaker_off();
}

void jingle_spiral() { play(spiral_notes); }
void jingle_squares() { play(squares_notes); }
void jingle_triangles() { play(triangles_notes); }

}  // namespace program
