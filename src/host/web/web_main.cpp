// The web front-end: runs the program on the machine inside a browser page.
//
// There are no threads. The program runs on the page's own thread, and each of its waits
// (a key, a note, a paced line) becomes a wait on the browser's event loop through Asyncify:
// the program's stack is put aside, the page handles its events, and the program resumes
// when a key arrives or its time has come. Nothing runs while it waits for a key.
//
// The machine runs in virtual time, which follows the page's clock: a wait lets virtual time
// jump ahead, then the page sleeps until its clock reaches that time; a key wait brings
// virtual time up to the clock. Notes are stamped with exact machine times, as in a headless
// run, and every service call is the one a headless run makes for the same keys.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/keyboard.h"
#include "host/live_machine.h"
#include "host/pointer_keys.h"
#include "host/run_program.h"
#include "host/screen_tracker.h"
#include "host/session_script.h"
#include "host/trace_writer.h"
#include "machine/machine.h"
#include "machine/screen.h"
#include "machine/speaker.h"
#include "platform/session.h"

// ---- The page's side, defined by the page's script on the module object.

// Kept as written: clang-format would read the JavaScript bodies as C++.
// clang-format off
// The page's clock in ms (performance.now()).
EM_JS(double, page_clock_ms, (), { return performance.now(); });

// Returns when the page's clock reaches deadline_ms (never, if negative), or, with
// wake_on_key, when a key reaches the machine.
EM_ASYNC_JS(void, page_sleep, (double deadline_ms, int wake_on_key), {
  await Module.kpSleep(deadline_ms, wake_on_key !== 0);
});

// Shows 640 x 400 RGBA pixels, of which only those in the count rectangles at rects (x, y,
// width, height each) have changed since the last call.
EM_JS(void, page_present, (const uint8_t* rgba, const int32_t* rects, int count), {
  Module.kpPresent(HEAPU8.subarray(rgba, rgba + 640 * 400 * 4), HEAP32.subarray(rects >> 2, (rects >> 2) + count * 4));
});

// Plays samples [first, first + count) of the sound; new_run: after a silence.
EM_JS(void, page_sound, (double first, const float* samples, int count, int new_run), {
  Module.kpSound(first, HEAPF32.slice(samples >> 2, (samples >> 2) + count), new_run !== 0);
});

// clang-format on

namespace host::web {

namespace {

using machine::Machine;

constexpr int screen_pixels = Machine::screen_width * Machine::screen_height;
// The program may run ahead of the clock by this much before the page sleeps: shorter
// sleeps would cost more than they save (the browser clamps chained timers to 4 ms).
constexpr double least_sleep_ms = 4.0;
// While a note sounds during a key wait, its samples are handed over this often.
constexpr double sounding_wake_ms = 20.0;
// A silence this long ends a run of sound: the page may then suspend its audio.
constexpr double run_end_silence_ms = 300.0;
// Samples are rendered and handed over in blocks of at most this many.
constexpr int64_t sound_block = 4096;

struct RunSettings {
  int clock_start_seconds = 0;
  machine::GraphicsHardware graphics = machine::GraphicsHardware::Colour16;
  bool instant = false;
  bool trace = false;
  bool record = false;  // keep the session as a key script (session())
  int sample_rate = 0;  // the audio context's rate; 0: no sound
};

#ifndef KP_VERSION
#error "KP_VERSION (the project's version) is set by the build"
#endif

// The page's keyboard, for every run on the page (set up by kp_keyboard_open).
std::optional<Keyboard> keyboard;

// One run of the program, from its start to its exit. The page's keyboard feeds its machine
// while it runs.
class WebRun : public machine::InputDriver, public platform::ServiceObserver, public machine::KeyLog, public KeyTarget {
 public:
  explicit WebRun(const RunSettings& settings) : settings_(settings), rgba_(screen_pixels) {
    LiveMachineSettings live;
    live.graphics = settings.graphics;
    live.time = machine::TimeMode::Virtual;
    live.clock_start_seconds = settings.clock_start_seconds;
    live.paced = !settings.instant;
    // With record, as in the window: keys that come while the program runs between two waits
    // (here, while the page sleeps to let the clock catch up with it) take effect at its next
    // wait, where a replay of the script puts them too.
    live.keys_at_waits = settings.record;
    if (settings.record) {
      session_ = session_script_header(KP_VERSION, "the web page's record option", settings.clock_start_seconds,
                                       settings.graphics, !settings.instant);
    }
    machine_ = std::make_unique<Machine>(live_machine_config(live));
    machine_->set_input_driver(this);
    if (settings.record) machine_->set_key_log(this);
    clock_origin_ms_ = page_clock_ms();
    if (keyboard) keyboard->attach(this);
  }
  ~WebRun() override { stop_keys(); }
  WebRun(const WebRun&) = delete;
  WebRun& operator=(const WebRun&) = delete;

  int run() {
    const ProgramOutcome outcome = run_program(*machine_, this);
    // The farewell's last note ends with a wait: let it play out before the end shows.
    catch_up(0);
    present();
    flush_sound(machine_->program_time_ms());
    finished_ = true;
    stop_keys();
    const int status = outcome.end == ProgramOutcome::End::Exited ? outcome.status : 1;
    if (settings_.record) {
      session_ += lines_.take() + "# end: the program ended with status " + std::to_string(status) + "\n";
    }
    return status;
  }

  // The audio context's rate, once the page has one (the first picture does not wait for
  // the audio to start); nothing is rendered before, so no sample is lost.
  void set_sample_rate(int rate) {
    if (settings_.sample_rate == 0 && rendered_end_ == 0) settings_.sample_rate = rate;
  }

  Machine& machine() { return *machine_; }
  bool idle() const { return idle_; }
  bool finished() const { return finished_; }
  const std::string& trace() const { return trace_; }
  // With record: the session so far as a key script (the whole of it once the run is over).
  const std::string& session() {
    if (settings_.record && !finished_) session_ += lines_.take();
    return session_;
  }

  // ---- Keys, from the page's keyboard (the program is asleep meanwhile).

  bool press(machine::KeyCode code) override {
    bring_time_up();
    idle_ = false;
    return machine_->press_key(code);
  }
  void release(machine::KeyCode code) override {
    bring_time_up();
    machine_->release_key(code);
  }
  void repeat(machine::KeyCode code) override {
    bring_time_up();
    idle_ = false;
    machine_->repeat_key(code);
  }
  void release_all() override {
    bring_time_up();
    machine_->release_all_keys();
  }

  // ---- The machine asks: the program waits for a key and the buffer is empty.

  void on_key_wait(Machine& machine) override {
    // The program's last wait has run ahead of the clock: let it pass first.
    catch_up(0);
    present();
    flush_sound(machine.program_time_ms());
    if (!machine.key_buffer_empty()) return;
    const bool sounding = machine.speaker_sounding();
    // A key wait in silence ends a run of sound: the silence until the next note is not
    // handed over, and that note starts a run of its own.
    if (!sounding) in_run_ = false;
    idle_ = !sounding;
    double deadline = -1;
    const double now = clock_ms();
    if (screen_.follows_blink_phase()) {
      deadline = (static_cast<double>(machine::blink_phase(now) + 1)) * machine::blink_phase_ms + 1.0;
    }
    if (sounding) deadline = deadline < 0 ? now + sounding_wake_ms : std::min(deadline, now + sounding_wake_ms);
    page_sleep(deadline < 0 ? -1.0 : clock_origin_ms_ + deadline, 1);
    idle_ = false;
    machine.advance_time_to(std::max(machine.now_ms(), clock_ms()));
  }
  std::optional<double> next_due_ms() const override { return std::nullopt; }
  void run_due(Machine&) override {}

  // ---- Every service call, on the program's way.

  void on_service_call(const platform::ServiceCall& call) override {
    if (settings_.trace) {
      trace_ += trace_line(call);
      trace_ += '\n';
    }
    catch_up(least_sleep_ms);
  }

  // ---- With record: each key event as it reached the machine.

  void on_key(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms) override {
    lines_.add(action, code, replay_ms);
  }

 private:
  // A key reaches the machine at the page's clock: while the program waits for a key,
  // machine time has stood still since the wait began (while it waits for time, it is
  // already ahead of the clock).
  void bring_time_up() { machine_->advance_time_to(std::max(machine_->now_ms(), clock_ms())); }

  // The page's keys go to no machine once the program has ended.
  void stop_keys() {
    if (keyboard && keyboard->target() == this) keyboard->attach(nullptr);
  }

  // Machine time on the page's clock.
  double clock_ms() const { return page_clock_ms() - clock_origin_ms_; }

  // When the program has run ahead of the clock by more than slack_ms, shows what it drew,
  // hands over its sound and sleeps until the clock reaches it.
  void catch_up(double slack_ms) {
    const double program_ms = machine_->program_time_ms();
    if (program_ms - clock_ms() <= slack_ms) return;
    present();
    flush_sound(program_ms);
    page_sleep(clock_origin_ms_ + program_ms, 0);
  }

  // Shows what changed on the screen since the last present: only that is converted to the
  // canvas's bytes and put on the canvas.
  void present() {
    if (!screen_.present_due(*machine_)) return;
    const host::ScreenTracker::Changes changes = screen_.present(*machine_);
    for (const machine::ScreenRect& rect : changes.writes) {
      for (int y = rect.first_row; y < rect.end_row; ++y) {
        const uint32_t* in = screen_.row(y, rect.first_column, rect.end_column);
        uint32_t* out = rgba_.data() + static_cast<std::ptrdiff_t>(y) * Machine::screen_width;
        // 0x00RRGGBB to the canvas's bytes R, G, B, A.
        for (int x = rect.first_column; x < rect.end_column; ++x) {
          const uint32_t pixel = in[x];
          out[x] = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
        }
      }
    }
    rects_.clear();
    for (const machine::ScreenRect& rect : changes.sends) {
      rects_.insert(rects_.end(), {rect.first_column, rect.first_row, rect.end_column - rect.first_column,
                                   rect.end_row - rect.first_row});
    }
    if (rects_.empty()) return;
    page_present(reinterpret_cast<const uint8_t*>(rgba_.data()), rects_.data(), static_cast<int>(rects_.size() / 4));
  }

  // Renders the sound up to machine time up_to_ms (where the timeline is final) and hands
  // over what belongs to a run of sound; long silences are not handed over.
  void flush_sound(double up_to_ms) {
    const int rate = settings_.sample_rate;
    if (rate <= 0) return;
    const auto end = static_cast<int64_t>(std::llround(up_to_ms * rate / 1000.0));
    if (end <= rendered_end_) return;
    const std::vector<machine::SpeakerEvent> timeline = machine_->speaker_timeline();
    const machine::SpeakerRenderer renderer(0.25, rate);
    const auto run_end_samples = static_cast<int64_t>(run_end_silence_ms * rate / 1000.0);
    while (rendered_end_ < end) {
      const int64_t first = rendered_end_;
      const int64_t count = std::min(sound_block, end - first);
      block_.resize(static_cast<std::size_t>(count));
      renderer.render(timeline, first, block_);
      rendered_end_ = first + count;
      int64_t from = 0;
      bool new_run = false;
      if (!in_run_) {
        const auto sound = std::find_if(block_.begin(), block_.end(), [](int16_t s) { return s != 0; });
        if (sound == block_.end()) continue;
        from = sound - block_.begin();
        in_run_ = true;
        new_run = true;
      }
      for (int64_t i = count - 1; i >= from; --i) {
        if (block_[static_cast<std::size_t>(i)] != 0) {
          last_sound_sample_ = first + i;
          break;
        }
      }
      floats_.resize(static_cast<std::size_t>(count - from));
      for (int64_t i = from; i < count; ++i) {
        floats_[static_cast<std::size_t>(i - from)] =
            static_cast<float>(block_[static_cast<std::size_t>(i)]) / 32768.0f;
      }
      page_sound(static_cast<double>(first + from), floats_.data(), static_cast<int>(floats_.size()), new_run ? 1 : 0);
      if (rendered_end_ - last_sound_sample_ > run_end_samples) in_run_ = false;
    }
  }

  RunSettings settings_;
  std::unique_ptr<Machine> machine_;
  double clock_origin_ms_ = 0;
  host::ScreenTracker screen_;
  std::vector<uint32_t> rgba_;  // the canvas's pixels, as bytes R, G, B, A
  std::vector<int32_t> rects_;  // the rectangles that changed, handed to the page
  bool idle_ = false;
  bool finished_ = false;
  std::string trace_;
  std::string session_;
  SessionScriptLines lines_;
  // Sound: samples at the context's rate handed over so far, and the run of sound.
  int64_t rendered_end_ = 0;
  bool in_run_ = false;
  int64_t last_sound_sample_ = 0;
  std::vector<int16_t> block_;
  std::vector<float> floats_;
};

std::unique_ptr<WebRun> current;
// The page's query string, as the page wrote it, and the JSON of its options.
std::string page_query;
std::string page_options;

// The page writes a key event's strings here before it calls kp_key_down, kp_key_up or
// kp_key_legend (a call made while the program sleeps cannot take them through ccall, which
// waits for the sleep to end): its code, then its key, each in UTF-8 and ended by a zero byte.
constexpr std::size_t key_text_bytes = 128;
std::array<char, key_text_bytes> key_text{};

struct KeyEventText {
  std::string_view code;
  std::string_view key;
};

KeyEventText take_key_text() {
  key_text.back() = '\0';
  const std::string_view code(key_text.data());
  const std::string_view key(key_text.data() + code.size() + (code.size() + 1 < key_text_bytes ? 1 : 0));
  return {code, key};
}

// What a key event was, for the page: bit 0, one of the toy's keys (the page keeps it from the
// browser); bit 1, it reached the machine (a key wait looks at the buffer).
int page_outcome(const KeyOutcome& outcome) {
  return (outcome.machine_key ? 1 : 0) | (outcome.reached_machine ? 2 : 0);
}

machine::GraphicsHardware graphics_of(int code) {
  switch (code) {
    case 8: return machine::GraphicsHardware::Colour8;
    case 0: return machine::GraphicsHardware::None;
    default: return machine::GraphicsHardware::Colour16;
  }
}

}  // namespace

}  // namespace host::web

using host::web::current;
using host::web::keyboard;
using host::web::page_outcome;
using host::web::take_key_text;

extern "C" {

// The page's options, parsed as the command line's are but leniently (host::parse_page_options):
// the page writes its URL's query string (location.search, as UTF-8) into the buffer that
// kp_page_query makes for that many bytes, then kp_page_options gives the options and the
// notices for those not taken, as JSON (host::page_options_json).
EMSCRIPTEN_KEEPALIVE char* kp_page_query(int bytes) {
  host::web::page_query.assign(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  return host::web::page_query.data();
}
EMSCRIPTEN_KEEPALIVE const char* kp_page_options() {
  host::web::page_options = host::page_options_json(host::parse_page_options(host::web::page_query));
  return host::web::page_options.c_str();
}

// Starts a fresh machine and runs the program until it ends; returns its exit status.
// graphics: 16, 8 or 0 (none); sample_rate 0: no sound (until kp_set_sample_rate).
EMSCRIPTEN_KEEPALIVE int kp_run(int clock_start_seconds, int graphics, int instant, int trace, int sample_rate,
                                int record) {
  host::web::RunSettings settings;
  settings.clock_start_seconds = clock_start_seconds;
  settings.graphics = host::web::graphics_of(graphics);
  settings.instant = instant != 0;
  settings.trace = trace != 0;
  settings.sample_rate = sample_rate;
  settings.record = record != 0;
  current = std::make_unique<host::web::WebRun>(settings);
  return current->run();
}

EMSCRIPTEN_KEEPALIVE void kp_set_sample_rate(int sample_rate) {
  if (current) current->set_sample_rate(sample_rate);
}
// Whether the program waits for a key with an empty key buffer and no note sounding, and the
// keyboard holds nothing back (a release before its key's minimum hold is over).
EMSCRIPTEN_KEEPALIVE int kp_idle() {
  return current && current->idle() && !(keyboard && keyboard->next_due_ms()) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* kp_trace() { return current ? current->trace().c_str() : ""; }
EMSCRIPTEN_KEEPALIVE const char* kp_session() { return current ? current->session().c_str() : ""; }

// ---- The page's keyboard (host::Keyboard): every key event goes to it, by its place
// (KeyboardEvent.code) and what the layout made of it (KeyboardEvent.key), on the page's clock.

// Sets the keyboard up for the page's options, once, before its first key.
EMSCRIPTEN_KEEPALIVE void kp_keyboard_open(int digits_as_keypad, int kiosk) {
  keyboard.emplace(host::KeyboardSettings{
      .text = host::KeyText::Typed, .digits_as_keypad = digits_as_keypad != 0, .kiosk = kiosk != 0});
  if (current && !current->finished()) keyboard->attach(current.get());
}

// The page's "number row as keypad" switch, for the keys that follow.
EMSCRIPTEN_KEEPALIVE void kp_keyboard_set_digits_as_keypad(int on) {
  if (keyboard) keyboard->set_digits_as_keypad(on != 0);
}

// Where the page writes a key event's code and key, and how many bytes they may take.
EMSCRIPTEN_KEEPALIVE char* kp_key_text() { return host::web::key_text.data(); }
EMSCRIPTEN_KEEPALIVE int kp_key_text_bytes() { return static_cast<int>(host::web::key_text_bytes); }

// A key goes down (its code and key in kp_key_text); caps_lock: the event's
// getModifierState("CapsLock").
EMSCRIPTEN_KEEPALIVE int kp_key_down(int repeat, int caps_lock) {
  if (!keyboard) return 0;
  const auto [code, key] = take_key_text();
  return page_outcome(keyboard->key_down(
      host::HostKeyDown{.code = code, .key = key, .repeat = repeat != 0, .caps_lock = caps_lock != 0},
      page_clock_ms()));
}
EMSCRIPTEN_KEEPALIVE int kp_key_up() {
  if (!keyboard) return 0;
  const auto [code, key] = take_key_text();
  return page_outcome(keyboard->key_up(code, key, page_clock_ms()));
}
// The page lost the keyboard (blurred, hidden): every key goes up.
EMSCRIPTEN_KEEPALIVE void kp_keys_lost() {
  if (keyboard) keyboard->release_all();
}
// The legend of a place in the layout (as code and key in kp_key_text), from the browser's
// layout map.
EMSCRIPTEN_KEEPALIVE void kp_key_legend() {
  if (!keyboard) return;
  const auto [code, legend] = take_key_text();
  keyboard->learn_legend(code, legend);
}
// When the keyboard next has something to do on the page's clock (a release held back, the
// kiosk's ESC held alone long enough); -1: nothing.
EMSCRIPTEN_KEEPALIVE double kp_keys_due_at() { return keyboard ? keyboard->next_due_ms().value_or(-1.0) : -1.0; }
// Does what is due; 1 when a key was pressed (the page wakes a key wait).
EMSCRIPTEN_KEEPALIVE int kp_keys_run_due() { return keyboard && keyboard->run_due(page_clock_ms()) ? 1 : 0; }

// A pointer (PointerEvent.pointerId) goes down at (x, y) in CSS pixels, with the screen's canvas
// at (left, top), width x height: it presses the key of the legend's label there, SPACE
// elsewhere, while it stays down. 1 when a key was pressed (the page wakes a key wait).
EMSCRIPTEN_KEEPALIVE int kp_pointer_down(int pointer, double x, double y, double left, double top, double width,
                                         double height) {
  if (!keyboard || !current || current->finished()) return 0;
  const machine::KeyCode key =
      host::key_under_pointer(current->machine(), host::ScreenPlacement{left, top, width, height}, x, y);
  return keyboard->pointer_down(pointer, key, page_clock_ms()) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void kp_pointer_up(int pointer) {
  if (keyboard) keyboard->pointer_up(pointer, page_clock_ms());
}
// The end control goes down (1) or up (0): ESC, held back in the kiosk mode as the ESC key is.
// Returns as kp_key_down does.
EMSCRIPTEN_KEEPALIVE int kp_end_control(int down) {
  if (!keyboard) return 0;
  return page_outcome(down != 0 ? keyboard->end_control_down(page_clock_ms())
                                : keyboard->end_control_up(page_clock_ms()));
}
// How far the kiosk's ESC hold has come, 0 to 1, while ESC or the end control is held for it; -1
// otherwise.
EMSCRIPTEN_KEEPALIVE double kp_escape_hold_progress() {
  return keyboard ? keyboard->escape_hold_progress(page_clock_ms()).value_or(-1.0) : -1.0;
}

}  // extern "C"

int main() { return 0; }
