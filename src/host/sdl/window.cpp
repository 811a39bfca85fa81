#include "host/sdl/window.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "audio.h"
#include "host/console_echo.h"
#include "host/keyboard.h"
#include "host/live_machine.h"
#include "host/message_text.h"
#include "host/output_file.h"
#include "host/overlay.h"
#include "host/pointer_keys.h"
#include "host/run_program.h"
#include "host/screen_tracker.h"
#include "host/sdl/child_lock.h"
#include "host/sdl/key_repeat_wake.h"
#include "host/sdl/kiosk_lock.h"
#include "host/sdl/sdl_keys.h"
#include "host/signal_watch.h"
#include "host/trace_writer.h"
#include "machine/machine.h"
#include "machine/screen.h"
#include "monitor_covers.h"
#include "overlay_slots.h"
#include "program_thread.h"
#include "screenshot.h"
#include "session_recorder.h"
#include "shortcuts_inhibitor.h"
#include "video.h"
#include "wayland_connection.h"
#include "window_title.h"
#include "x_keyboard_grab.h"

namespace host::sdl {

namespace {

constexpr const char* no_display_reason = "No display to open a window on";
// How long a natural end waits for the last note to leave the loudspeaker.
constexpr int audio_drain_timeout_ms = 300;
// How long the title shows where an F12 screenshot went.
constexpr auto title_message_time = std::chrono::seconds(2);
// How long the child lock's state shows over the picture once it changed.
constexpr auto lock_message_time = std::chrono::seconds(5);
// Longest file name or reason the title, and standard error, show whole.
constexpr std::size_t title_path_bytes = 400;
constexpr std::size_t message_path_bytes = 4096;

using Clock = std::chrono::steady_clock;

// The keyboard model's clock.
double steady_ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

int fail(const std::string& message) {
  std::fprintf(stderr, "keyboard-practice: %s\n", message.c_str());
  return 2;
}

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The desktops to try, as the environment names them: Wayland first (its own desktop, where
// the child lock can be asked for), then X (on a Wayland desktop, its XWayland). SDL's other
// video drivers (off-screen, the console's DRM) show nothing on a desktop and are left to
// users who name them in SDL_VIDEODRIVER. Empty when there is no desktop to try.
std::string desktop_video_drivers() {
  std::string drivers;
  if (set_in_environment("WAYLAND_DISPLAY")) drivers = "wayland";
  if (set_in_environment("DISPLAY")) drivers += drivers.empty() ? "x11" : ",x11";
  return drivers;
}

// --kiosk: takes the lock of every display that the environment names (a Wayland desktop and
// its XWayland are one desktop). Returns the message when another child-proof window holds
// one; a lock that cannot be made is only warned of.
std::optional<std::string> take_kiosk_lock(KioskLock& lock) {
  std::vector<std::string> names;
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY")) names.push_back(wayland_display_lock_name(wayland));
  if (const char* x = std::getenv("DISPLAY")) names.push_back(x_display_lock_name(x));
  std::string error;
  const std::string folder = kiosk_lock_folder(error);
  std::string message;
  const KioskLock::Outcome outcome = folder.empty() ? KioskLock::Outcome::Failed : lock.take(folder, names, message);
  if (folder.empty()) message = error;
  if (outcome == KioskLock::Outcome::HeldElsewhere) return message;
  if (outcome == KioskLock::Outcome::Failed) {
    std::fprintf(stderr, "keyboard-practice: %s; a second child-proof window would not be stopped\n", message.c_str());
  }
  return std::nullopt;
}

LiveMachineSettings live_settings(const Options& options) {
  LiveMachineSettings settings;
  settings.graphics = options.graphics;
  settings.clock_start_seconds = options.clock_start_seconds.value_or(host_local_seconds());
  settings.paced = !options.instant;
  // Each pass of the program sees the keys that a replay of the session shows it.
  settings.keys_at_waits = true;
  return settings;
}

int program_status(const ProgramOutcome& outcome) {
  return outcome.end == ProgramOutcome::End::Exited ? outcome.status : 1;
}

int commit_trace(TraceWriter* trace, int status) {
  if (trace == nullptr) return status;
  if (auto error = trace->commit(); !error.empty()) return fail(error);
  return status;
}

// With nowhere to show a window, the graphics hardware is missing: the program reports its
// own start failure, which appears on standard output. Nothing waits, so virtual time will do.
int run_without_display(const Options& options, TraceWriter* trace) {
  LiveMachineSettings settings = live_settings(options);
  settings.time = machine::TimeMode::Virtual;
  settings.paced = false;
  machine::MachineConfig config = live_machine_config(settings);
  config.graphics = machine::GraphicsHardware::None;
  config.no_graphics_reason = no_display_reason;
  machine::Machine machine(config);
  const ProgramOutcome outcome = run_program(machine, trace);
  print_text_plane(machine);
  const int status = commit_trace(trace, program_status(outcome));
  if (auto error = standard_output_error(); !error.empty()) return fail(error);
  return status;
}

// Wakes the window's thread from its poll; safe on any thread.
void signal_wake_fd(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

// SIGINT, SIGTERM and SIGHUP while the window runs: the first ends the session as a closed
// window does, through SDL_QUIT, which breaks the window's wait (SDL reports the window
// manager's close request as SDL_QUIT too: signal() tells them apart); a second ends the
// process at once.
class SessionSignals {
 public:
  SessionSignals() = default;
  SessionSignals(const SessionSignals&) = delete;
  SessionSignals& operator=(const SessionSignals&) = delete;

  // The signal that came, or 0.
  int signal() const { return watcher_.first_signal(); }
  // Whether SDL's event queue is up: a signal may push its event while it is.
  void events_ready(bool ready) { events_ready_.store(ready); }
  // A descriptor to write to as well, when the window waits on it (-1: none). Once it returns,
  // the previous descriptor is no longer written, so its owner may close it.
  void wake_through(int fd) {
    std::lock_guard lock(wake_mutex_);
    wake_fd_ = fd;
  }

 private:
  void wake() {
    if (!events_ready_.load()) return;  // the window looks at signal() before it waits
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    // On X the window waits on its connection and a wake descriptor, not on SDL's queue.
    std::lock_guard lock(wake_mutex_);
    if (wake_fd_ >= 0) signal_wake_fd(wake_fd_);
  }

  std::atomic<bool> events_ready_{false};
  std::mutex wake_mutex_;
  int wake_fd_ = -1;                                             // guarded by wake_mutex_
  SignalWatcher watcher_{[this](int) { wake(); }, end_at_once};  // last: its thread may call wake() at once
};

// Queues an event of our own for the window's thread; safe on any thread.
void push_event(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  SDL_PushEvent(&event);
}

void set_default_hint(const char* name, const char* value) { SDL_SetHintWithPriority(name, value, SDL_HINT_DEFAULT); }

// The window's thread: draws the screen, feeds the keyboard and looks after the sound while
// the program runs on its own thread.
class Window;
void wait_for_exit_finish();
// The window whose trace is written if the process exits under it (see finish_at_exit).
std::atomic<Window*> running_window{nullptr};

class Window {
 public:
  Window(const Options& options, TraceWriter* trace, SessionRecorder* recorder, SessionSignals& signals)
      : options_(options), trace_(trace), recorder_(recorder), signals_(signals) {}
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Runs the program in the open window until it ends or the user closes the window.
  int run();

  // Whether another client destroyed the window under the program.
  bool window_gone() const { return video_.window_gone(); }

  // Opens the window; "" or why there is none.
  std::string open_window();

  // When the display dies, Xlib ends the process through exit(): the running window then
  // stops the program and writes its trace up to that point, as a closed window does.
  static void finish_at_exit();

 private:
  // Whether the loop ends: the window closed or gone, a signal come, or the program ended.
  bool ending() const {
    return quit_requested_ || video_.window_gone() || signals_.signal() != 0 || program_->finished();
  }
  void handle(const SDL_Event& event);
  // The program's thread has told of a changed screen.
  void handle_wake();
  void handle_key_down(const SDL_KeyboardEvent& key);
  // A mouse button or a finger goes down at (x, y) in the window's pixels: it presses the key
  // of the legend's label there, SPACE elsewhere, until it goes up.
  void pointer_down(int pointer, double x, double y);
  void pointer_up(int pointer);
  // The keyboard model's id for a finger: a mouse button's is its number, a finger's one above
  // them all, kept while it is down.
  int finger_pointer(SDL_TouchID touch, SDL_FingerID finger);
  // What the keyboard has due (a release held back, the kiosk's ESC held alone long enough)
  // goes into the machine now. Returns how long the loop may wait before it must look again
  // (-1: nothing is due).
  int run_keys_when_due();
  // Draws the screen if it changed (or must be redrawn) and a frame is due; returns how
  // long the loop may sleep before it has to look again (-1: until an event).
  int draw_or_wait();
  // Composes and shows what changed; returns whether anything was sent to the display.
  bool draw();
  // F12: saves the screen and says on the title and on standard error where it went.
  void save_screenshot_now();
  // Puts the usual title back once a message has been shown long enough; returns how long
  // the loop may wait before it must look again (-1: no message shown).
  int restore_title_when_due();
  // Shows the title's message over the picture while the window is full screen, and takes it
  // away otherwise.
  void show_message_overlay();
  // While ESC is held for the kiosk's three seconds, a ring over the picture fills as they
  // pass. Returns how long the loop may wait before it must look again (-1: no hold, nothing
  // to redraw for it).
  int follow_escape_hold();
  // The child-proof mode: asks the desktop for the lock (before the keyboard is grabbed).
  void start_child_lock();
  // Follows the lock's state, and tells the parent of each change; returns how long the loop
  // may wait before it must look again (-1: nothing due).
  int follow_child_lock();

  const Options& options_;
  TraceWriter* trace_;
  SessionRecorder* recorder_;
  SessionSignals& signals_;
  std::thread::id thread_;  // the window's own
  Video video_;
  // The kiosk mode's: the lock on the desktop's shortcuts, and what asks for it on Wayland.
  std::optional<ChildLock> child_lock_;
  std::unique_ptr<ShortcutsInhibitor> inhibitor_;
  MonitorCovers covers_;       // the kiosk mode's other monitors
  KeyRepeatWake key_repeat_;   // on Wayland, where SDL makes the repeats when pumped
  bool display_lost_ = false;  // the Wayland connection failed
  std::string usual_title_;    // the title without a message: the mode's
  // The lock's last change, over the picture until then; how many changes were told.
  std::string lock_message_;
  std::optional<Clock::time_point> lock_message_until_;
  int lock_reports_ = 0;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<LiveSound> sound_;
  std::unique_ptr<MachineKeys> machine_keys_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<ProgramThread> program_;

  // Events of our own, from the program's thread.
  Uint32 wake_event_ = 0;
  Uint32 finished_event_ = 0;
  int wake_fd_ = -1;                     // on X: the program's thread writes it for a changed screen or its end
  bool first_wake_seen_ = false;         // the program has waited once: its first picture is made
  bool drawn_after_first_wake_ = false;  // and shown
  bool quit_requested_ = false;          // the window was closed, or a signal came
  ScreenTracker screen_;                 // what changed on the machine's screen since the last frame
  bool redraw_needed_ = true;            // exposed, resized or toggled
  Clock::time_point last_frame_{};
  double frame_interval_ms_ = 1000.0 / 60.0;
  std::optional<Clock::time_point> title_message_until_;  // a message is on the title until then
  std::string title_message_;
  OverlaySlots overlay_slots_;  // what each of the overlay's users wants shown
  // The fingers down, by SDL's touch device and finger, with their pointer ids.
  std::map<std::pair<SDL_TouchID, SDL_FingerID>, int> fingers_;
  int next_finger_pointer_ = first_finger_pointer;
  static constexpr int first_finger_pointer = 1000;  // above every mouse button's number
};

Window::~Window() {
  signals_.events_ready(false);
  signals_.wake_through(-1);
  if (wake_fd_ >= 0) close(wake_fd_);
  Window* self = this;
  running_window.compare_exchange_strong(self, nullptr);
}

// 0: nothing to finish, 1: finishing, 2: finished.
std::atomic<int> exit_finish_state{0};

void Window::finish_at_exit() {
  Window* window = running_window.exchange(nullptr);
  if (window == nullptr) return;
  exit_finish_state.store(1);
  // The program's thread may be the one exiting (SDL wakes the window's thread through the
  // display), or be blocked in exit() itself: stop it, and wait for it only for a while.
  if (window->program_) {
    // Stopped and joined from a thread of its own: the exiting thread may hold the machine's
    // lock, and the program's thread may itself be inside exit(), never to return.
    static std::atomic<bool> joined{false};
    std::thread([window] {
      window->machine_->request_stop();
      window->program_->keys_arrived();
      window->program_->join();
      joined.store(true);
    }).detach();
    if (std::this_thread::get_id() == window->thread_) {
      for (int i = 0; i < 200 && !joined.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (window->trace_ != nullptr) {
    if (auto error = window->trace_->commit(); !error.empty()) {
      std::fprintf(stderr, "keyboard-practice: %s\n", error.c_str());
    }
  }
  if (window->recorder_ != nullptr) window->recorder_->finish("the display went away");
  exit_finish_state.store(2);
}

// Runs after finish_at_exit (handlers run last registered first), in whichever thread takes
// it: another thread exiting at the same time must not end the process mid-write.
void wait_for_exit_finish() {
  for (int i = 0; i < 500 && (running_window.load() != nullptr || exit_finish_state.load() == 1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Window::open_window() {
  // From here on the display may die under the window.
  static const bool exit_hooks = std::atexit(wait_for_exit_finish) == 0 && std::atexit(finish_at_exit) == 0;
  (void)exit_hooks;
  thread_ = std::this_thread::get_id();
  running_window.store(this);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return printable(SDL_GetError());
  usual_title_ = window_title(options_);
  if (auto error = video_.open(VideoSettings{usual_title_, options_.scale, options_.fullscreen || options_.kiosk,
                                             options_.aspect_4_3, options_.kiosk});
      !error.empty()) {
    return error;
  }
  if (options_.kiosk) {
    start_child_lock();
    video_.hold_keyboard_and_pointer();
    SDL_DisableScreenSaver();
    covers_.cover_others(video_.sdl_window(), video_.wayland());
  }
  if (WaylandConnection* wayland = video_.wayland()) {
    key_repeat_.set_timing(wayland->key_repeat().rate_per_second, wayland->key_repeat().delay_ms);
  }
  // No input method: every key goes straight to the machine.
  SDL_StopTextInput();
  frame_interval_ms_ = video_.refresh_interval_ms();
  return {};
}

int Window::run() {
  const Uint32 first_event = SDL_RegisterEvents(2);
  wake_event_ = first_event;
  finished_event_ = first_event + 1;

  machine_ = std::make_unique<machine::Machine>(live_machine_config(live_settings(options_)));
  if (recorder_ != nullptr) machine_->set_key_log(recorder_);
  machine_keys_ = std::make_unique<MachineKeys>(*machine_);
  keyboard_ = std::make_unique<Keyboard>(KeyboardSettings{
      .text = KeyText::Legend, .digits_as_keypad = options_.digits_as_keypad, .kiosk = options_.kiosk});
  keyboard_->attach(machine_keys_.get());
  keyboard_->match_caps_lock((SDL_GetModState() & KMOD_CAPS) != 0, steady_ms());

  if (!options_.mute) {
    sound_ = std::make_unique<LiveSound>(*machine_, LiveSoundSettings{.volume_percent = options_.volume});
  }

  // On X and on Wayland the window's thread waits on its display connection and on an eventfd
  // of its own, which the program's thread writes: a changed screen wakes it at once, with no
  // trip through the display server (SDL's own wake-up is a message sent through the server,
  // which waits behind whatever else the server is doing). Elsewhere SDL's wait and its
  // wake-up event serve.
  WaylandConnection* wayland = video_.wayland();
  const int display_fd = wayland != nullptr ? wayland->fd() : video_.x_connection_fd();
  if (display_fd >= 0) wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  signals_.wake_through(wake_fd_);
  ProgramSignals program_signals;
  if (wake_fd_ >= 0) {
    program_signals.screen_changed = [fd = wake_fd_] { signal_wake_fd(fd); };
    program_signals.finished = [fd = wake_fd_] { signal_wake_fd(fd); };
  } else {
    program_signals.screen_changed = [type = wake_event_] { push_event(type); };
    program_signals.finished = [type = finished_event_] { push_event(type); };
  }
  program_ = std::make_unique<ProgramThread>(*machine_, trace_, std::move(program_signals), sound_.get());
  program_->start();

  while (!ending()) {
    bool x_calls_since_pump = false;
    const bool title_message_shown = title_message_until_.has_value();
    const int lock_reports = lock_reports_;
    if (wake_fd_ >= 0) {
      // One pump reads what the connection has; the queue is then emptied without another.
      SDL_Event event{};
      SDL_PumpEvents();
      if (wayland != nullptr) {
        wayland->dispatch_pending();  // the window's own: the lock's answers, buffers given back
        if (wayland->failed()) {
          display_lost_ = true;
          break;
        }
      }
      while (!quit_requested_ && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        handle(event);
        x_calls_since_pump = true;  // handling may talk to the display, which may read events
      }
      uint64_t wakes = 0;
      if (read(wake_fd_, &wakes, sizeof wakes) == static_cast<ssize_t>(sizeof wakes)) handle_wake();
      if (ending()) break;
    }
    int timeout_ms = draw_or_wait();
    if (timeout_ms == 0) continue;
    const int title_ms = restore_title_when_due();
    if (title_ms >= 0 && (timeout_ms < 0 || title_ms < timeout_ms)) timeout_ms = title_ms;
    const int keys_ms = run_keys_when_due();
    if (keys_ms >= 0 && (timeout_ms < 0 || keys_ms < timeout_ms)) timeout_ms = keys_ms;
    const int hold_ms = follow_escape_hold();
    if (hold_ms >= 0 && (timeout_ms < 0 || hold_ms < timeout_ms)) timeout_ms = hold_ms;
    const int lock_ms = follow_child_lock();
    if (lock_ms >= 0 && (timeout_ms < 0 || lock_ms < timeout_ms)) timeout_ms = lock_ms;
    if (wayland != nullptr) {
      const int repeat_ms = key_repeat_.wait_ms(SDL_GetTicks());
      if (repeat_ms >= 0 && (timeout_ms < 0 || repeat_ms < timeout_ms)) timeout_ms = repeat_ms;
    }
    // The recording is written at least once a second (keys the program's thread applies
    // at its waits come between the window's events).
    if (recorder_ != nullptr) {
      recorder_->flush();
      if (timeout_ms < 0 || timeout_ms > 1000) timeout_ms = 1000;
    }
    if (wake_fd_ >= 0) {
      // Whatever Xlib has read already is taken first: the connection's descriptor tells only
      // of what is still unread. Since the pump above only handling events and setting the
      // title talked to the display (a frame goes round the loop again).
      if (x_calls_since_pump || title_message_shown != title_message_until_.has_value() ||
          lock_reports != lock_reports_) {
        SDL_PumpEvents();
      }
      if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) continue;
      // On Wayland, libwayland's rule for waiting on the descriptor: every queue empty and a
      // read prepared, then the events read or the read cancelled.
      if (wayland != nullptr && !wayland->prepare_wait()) continue;  // SDL's queue first
      pollfd waits[2] = {{display_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      poll(waits, 2, timeout_ms);  // a signal wakes it through the wake descriptor
      if (wayland != nullptr) wayland->end_wait((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0);
      continue;
    }
    SDL_Event event{};
    int got = timeout_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
    while (got != 0) {
      handle(event);
      got = SDL_PollEvent(&event);
    }
  }

  running_window.store(nullptr);
  const int signal_number = signals_.signal();
  quit_requested_ = quit_requested_ || signal_number != 0 || video_.window_gone() || display_lost_;
  if (quit_requested_) {
    program_->stop();
  } else {
    program_->join();
    if (sound_) sound_->drain_until(program_->outcome().machine_time_ms, audio_drain_timeout_ms);
  }
  if (sound_) sound_->close();
  const ProgramOutcome outcome = program_->outcome();
  program_.reset();
  const int status = quit_requested_ ? 1 : program_status(outcome);
  bool output_failed = false;
  if (!outcome.graphics_started) {
    print_text_plane(*machine_);
    if (auto error = standard_output_error(); !error.empty()) {
      fail(error);
      output_failed = true;
    }
  }
  if (recorder_ != nullptr) {
    const std::string how = signal_number != 0 ? std::string("interrupted by SIG") + sigabbrev_np(signal_number)
                            : display_lost_    ? "the display went away"
                            : quit_requested_  ? "the window was closed"
                                               : "the program ended with status " + std::to_string(status);
    recorder_->finish(how);  // a failure is said as it happens
    output_failed = output_failed || recorder_->failed();
  }
  const int committed = commit_trace(trace_, status);
  return output_failed ? 2 : committed;
}

void Window::save_screenshot_now() {
  const SavedScreenshot saved = save_screenshot(*machine_);
  std::string title;
  if (saved.error.empty()) {
    title = "Saved " + printable(saved.path, title_path_bytes);
    std::fprintf(stderr, "keyboard-practice: screenshot saved to %s\n",
                 printable(saved.path, message_path_bytes).c_str());
  } else {
    title = "Screenshot not saved: " + printable(saved.error, title_path_bytes);
    std::fprintf(stderr, "keyboard-practice: screenshot not saved: %s\n",
                 printable(saved.error, message_path_bytes).c_str());
  }
  video_.set_title(title);
  title_message_ = title;
  title_message_until_ = Clock::now() + title_message_time;
  show_message_overlay();
}

void Window::show_message_overlay() {
  // In full screen the title is not seen: the message shows over the picture too. The child
  // lock's state shows there before it, for a while after each change.
  overlay_slots_.set(OverlaySlot::ChildLock,
                     lock_message_until_ ? OverlayContent{lock_message_, std::nullopt} : OverlayContent{});
  overlay_slots_.set(OverlaySlot::Message, title_message_until_ && video_.fullscreen()
                                               ? OverlayContent{title_message_, std::nullopt}
                                               : OverlayContent{});
  video_.set_overlay(overlay_slots_.shown());
}

int Window::follow_escape_hold() {
  const std::optional<double> progress = keyboard_->escape_hold_progress(steady_ms());
  overlay_slots_.set(OverlaySlot::EscapeHold, progress ? OverlayContent{{}, progress} : OverlayContent{});
  video_.set_overlay(overlay_slots_.shown());
  // The ring is drawn again at the next frame, as long as it fills, and once more as it goes.
  if (!progress && !video_.overlay_pending()) return -1;
  return std::max(1, static_cast<int>(std::ceil(frame_interval_ms_)));
}

int Window::restore_title_when_due() {
  if (!title_message_until_) return -1;
  const auto left = *title_message_until_ - Clock::now();
  if (left <= Clock::duration::zero()) {
    video_.set_title(usual_title_);
    title_message_until_.reset();
    show_message_overlay();
    return video_.overlay_pending() ? 0 : -1;  // a frame takes the overlay away
  }
  return std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

void Window::start_child_lock() {
  SDL_Window* window = video_.sdl_window();
  if (WaylandConnection* wayland = video_.wayland()) {
    child_lock_.emplace(LockMechanism::WaylandInhibitor);
    inhibitor_ = std::make_unique<ShortcutsInhibitor>(*wayland, video_.wayland_surface(), *child_lock_);
  } else if (window_on_x(window)) {
    // Sent on every X server: whatever else manages the windows ignores a message it does not know.
    allow_xwayland_keyboard_grab(window);
    child_lock_.emplace(x_server_is_xwayland(window) ? LockMechanism::XWaylandGrab : LockMechanism::XGrab);
  }
  if (child_lock_ && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0) {
    child_lock_->focus_gained(steady_ms());
  }
}

int Window::follow_child_lock() {
  if (!child_lock_) return -1;
  const double now = steady_ms();
  int wait_ms = -1;
  if (lock_message_until_) {
    const auto left = *lock_message_until_ - Clock::now();
    if (left <= Clock::duration::zero()) {
      lock_message_until_.reset();
      if (!title_message_until_) video_.set_title(usual_title_);
      show_message_overlay();
      if (video_.overlay_pending()) return 0;  // a frame takes the message away
    } else {
      wait_ms = std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
  }
  if (const auto due = child_lock_->due_at_ms(); due && now >= *due) {
    // The grab is looked at once more before the lock counts as not held.
    if (child_lock_->mechanism() == LockMechanism::XGrab && x_keyboard_grab_holds(video_.sdl_window())) {
      child_lock_->held();
    }
    child_lock_->update(now);
  }
  if (auto report = child_lock_->take_report()) {
    std::string line = report->detail;
    if (!line.empty()) line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    std::fprintf(stderr, "keyboard-practice: %s\n", line.c_str());
    // On the title and over the picture for a while (a child-proof window is full screen, its
    // title seen only in a task switcher), then the mode's title again.
    if (!title_message_until_) video_.set_title("Keyboard practice - " + report->message);
    ++lock_reports_;
    lock_message_ = report->message;
    lock_message_until_ = Clock::now() + lock_message_time;
    show_message_overlay();
    if (video_.overlay_pending()) return 0;
  }
  if (const auto due = child_lock_->due_at_ms()) {
    const int due_ms = std::max(1, static_cast<int>(std::ceil(*due - now)));
    if (wait_ms < 0 || due_ms < wait_ms) wait_ms = due_ms;
  }
  return wait_ms;
}

int Window::run_keys_when_due() {
  if (!keyboard_->next_due_ms()) return -1;
  if (keyboard_->run_due(steady_ms())) program_->keys_arrived();
  const auto due = keyboard_->next_due_ms();
  if (!due) return -1;
  return std::max(1, static_cast<int>(std::ceil(*due - steady_ms())));
}

int Window::draw_or_wait() {
  if (redraw_needed_ || video_.overlay_pending() || screen_.present_due(*machine_)) {
    // At most one frame a refresh: a show that draws faster than the display is shown at its
    // pace. The program's first picture is shown at once, whatever was shown before it.
    const double since_ms = std::chrono::duration<double, std::milli>(Clock::now() - last_frame_).count();
    if (since_ms + 0.5 >= frame_interval_ms_ || (first_wake_seen_ && !drawn_after_first_wake_)) {
      if (draw()) last_frame_ = Clock::now();
      return 0;
    }
    return std::max(1, static_cast<int>(std::ceil(frame_interval_ms_ - since_ms)));
  }
  if (!screen_.follows_blink_phase()) return -1;
  const double now_ms = machine_->now_ms();
  const double next_phase_ms = static_cast<double>(machine::blink_phase(now_ms) + 1) * machine::blink_phase_ms;
  return std::max(1, static_cast<int>(std::ceil(next_phase_ms - now_ms)) + 1);
}

bool Window::draw() {
  const ScreenTracker::Changes changes = screen_.present(*machine_);
  const auto screen_row = [this](int y, int first_column, int end_column) {
    return screen_.row(y, first_column, end_column);
  };
  const bool sent = video_.present(screen_row, redraw_needed_ || changes.whole, changes.writes, changes.sends);
  redraw_needed_ = false;
  if (first_wake_seen_) drawn_after_first_wake_ = true;
  return sent;
}

void Window::handle_wake() {
  first_wake_seen_ = true;
  program_->wake_received();
}

void Window::handle(const SDL_Event& event) {
  if (event.type == wake_event_) {
    handle_wake();
    return;
  }
  if (covers_.handle(event, video_.sdl_window())) return;
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    const int scancode = event.key.keysym.scancode;
    if (event.type == SDL_KEYUP) {
      key_repeat_.key_up(scancode);
    } else if (event.key.repeat != 0) {
      key_repeat_.key_repeated(scancode);
    } else {
      key_repeat_.key_down(scancode, event.key.timestamp);
    }
    // Through XWayland only a shortcut that the desktop keeps for itself, reaching the window,
    // shows that the grab acts: every desktop switches windows on Alt+Tab (GNOME on Super+Tab too).
    const bool switch_windows =
        event.key.keysym.scancode == SDL_SCANCODE_TAB && (event.key.keysym.mod & (KMOD_ALT | KMOD_GUI)) != 0;
    if (event.type == SDL_KEYDOWN && switch_windows && child_lock_ &&
        child_lock_->mechanism() == LockMechanism::XWaylandGrab) {
      child_lock_->held();
    }
  }
  switch (event.type) {
    case SDL_QUIT:
      // The kiosk mode ignores the window manager's close request, but not the signals.
      if (!options_.kiosk || signals_.signal() != 0) quit_requested_ = true;
      break;
    case SDL_SYSWMEVENT: video_.see_system_event(event); break;
    case SDL_KEYDOWN: handle_key_down(event.key); break;
    case SDL_KEYUP:
      keyboard_->key_up(place_name(event.key.keysym.scancode), legend_text(event.key.keysym.sym), steady_ms());
      break;
    // SDL reports a touch as a finger and as the mouse: the finger is taken, the mouse's copy
    // left (and the mouse's copy as a finger, which SDL makes only when asked).
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.which != SDL_TOUCH_MOUSEID) pointer_down(event.button.button, event.button.x, event.button.y);
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.which != SDL_TOUCH_MOUSEID) pointer_up(event.button.button);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
      if (event.tfinger.touchId != SDL_MOUSE_TOUCHID) {
        const std::pair finger{event.tfinger.touchId, event.tfinger.fingerId};
        if (event.type == SDL_FINGERUP) {
          if (const auto down = fingers_.find(finger); down != fingers_.end()) {
            pointer_up(down->second);
            fingers_.erase(down);
          }
        } else {
          const int pointer = finger_pointer(finger.first, finger.second);
          // The finger's place comes as a fraction of the window's size.
          const Size size = video_.surface_size();
          pointer_down(pointer, static_cast<double>(event.tfinger.x) * size.width,
                       static_cast<double>(event.tfinger.y) * size.height);
        }
      }
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          keyboard_->release_all();
          key_repeat_.reset();
          if (child_lock_) {
            child_lock_->focus_lost();
            // SDL lets an X grab go with the focus; the inhibitor says so itself.
            if (child_lock_->mechanism() != LockMechanism::WaylandInhibitor) child_lock_->released();
          }
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          keyboard_->match_caps_lock((SDL_GetModState() & KMOD_CAPS) != 0, steady_ms());
          if (child_lock_) {
            child_lock_->focus_gained(steady_ms());
            if (child_lock_->mechanism() == LockMechanism::XGrab && x_keyboard_grab_holds(video_.sdl_window())) {
              child_lock_->held();
            }
          }
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: redraw_needed_ = true; break;
        default: break;
      }
      break;
    default: break;
  }
}

void Window::pointer_down(int pointer, double x, double y) {
  const Rect place = video_.picture_place();
  const machine::KeyCode key =
      key_under_pointer(*machine_,
                        ScreenPlacement{static_cast<double>(place.x), static_cast<double>(place.y),
                                        static_cast<double>(place.width), static_cast<double>(place.height)},
                        x, y);
  if (keyboard_->pointer_down(pointer, key, steady_ms())) program_->keys_arrived();
}

void Window::pointer_up(int pointer) { keyboard_->pointer_up(pointer, steady_ms()); }

int Window::finger_pointer(SDL_TouchID touch, SDL_FingerID finger) {
  const auto [entry, added] = fingers_.try_emplace({touch, finger}, next_finger_pointer_);
  if (added) ++next_finger_pointer_;
  return entry->second;
}

void Window::handle_key_down(const SDL_KeyboardEvent& key) {
  const SDL_Scancode scancode = key.keysym.scancode;
  const bool alt_enter =
      (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) && (key.keysym.mod & KMOD_ALT) != 0;
  const std::string legend = legend_text(key.keysym.sym);
  // The window's own keys: the PC-98 has no F11 or F12, and Alt+Enter never reaches it (the
  // keyboard holds them all the same: they are keys held beside a kiosk's ESC).
  const HostKeyDown down{
      .code = place_name(scancode), .key = legend, .repeat = key.repeat != 0, .kept_by_front_end = alt_enter};
  if (keyboard_->key_down(down, steady_ms()).reached_machine) program_->keys_arrived();
  // The kiosk mode keeps its full screen, and saves nothing (a child would fill the disk).
  if (scancode == SDL_SCANCODE_F11 || alt_enter) {
    if (key.repeat == 0 && !options_.kiosk) {
      video_.toggle_fullscreen();
      show_message_overlay();
      redraw_needed_ = true;
    }
    return;
  }
  if (scancode == SDL_SCANCODE_F12 && key.repeat == 0 && !options_.kiosk) save_screenshot_now();
}

}  // namespace

int run_window(const Options& options) {
  // A second child-proof window on the display ends before it writes or shows anything.
  KioskLock kiosk_lock;
  if (options.kiosk) {
    if (const auto refusal = take_kiosk_lock(kiosk_lock)) return fail(*refusal);
  }
  ignore_broken_pipes();  // an output into a closed pipe is that output's error
  // Every output is checked before anything is written or shown, the window or not.
  std::vector<NamedOutput> outputs;
  if (!options.trace_path.empty()) outputs.push_back({"--trace", options.trace_path});
  if (!options.record_path.empty()) outputs.push_back({"--record", options.record_path});
  if (auto error = check_outputs(outputs); !error.empty()) return fail(error);
  TraceWriter trace;
  TraceWriter* observer = nullptr;
  if (!options.trace_path.empty()) {
    if (auto error = trace.open(options.trace_path); !error.empty()) return fail(error);
    observer = &trace;
  }
  SessionRecorder recorder;
  SessionRecorder* recording = nullptr;
  const int clock_start_seconds = options.clock_start_seconds.value_or(host_local_seconds());
  Options fixed = options;  // the session's clock, as recorded
  fixed.clock_start_seconds = clock_start_seconds;
  if (!options.record_path.empty()) {
    if (auto error = recorder.open(options.record_path, fixed, clock_start_seconds); !error.empty()) return fail(error);
    recording = &recorder;
  }
  // From here on, before any other thread starts, a signal ends the session and the outputs
  // are still written.
  SessionSignals signals;
  auto without_display = [&] {
    const int status = run_without_display(fixed, observer);
    if (recording == nullptr) return status;
    recorder.finish("no window could be opened");
    return recorder.failed() ? 2 : status;
  };
  const std::string drivers = desktop_video_drivers();
  if (drivers.empty() && !set_in_environment("SDL_VIDEODRIVER")) return without_display();

  // Defaults that the environment (SDL_VIDEODRIVER and the like) may override.
  if (!drivers.empty()) set_default_hint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // The picture goes straight into the window's own surface (shared memory on X), with no
  // GL texture behind it: a 640 x 400 picture needs no GPU, and GL unloaded saves most of
  // the memory.
  set_default_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  set_default_hint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  set_default_hint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, options.kiosk ? "0" : "1");
  // SIGINT, SIGTERM and SIGHUP are the SessionSignals'.
  set_default_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (options.kiosk) {
    // Grabbing the window's input takes the keyboard too, and full screen stays up when
    // the focus goes.
    set_default_hint(SDL_HINT_GRAB_KEYBOARD, "1");
    set_default_hint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // SDL would otherwise minimise a full-screen window that holds the keyboard on Alt+Tab.
    set_default_hint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0");
  }
  set_default_hint(SDL_HINT_APP_NAME, "Keyboard practice");

  std::optional<int> status;  // none: no window could be opened
  bool window_gone = false;
  {
    Window window(fixed, observer, recording, signals);
    if (auto error = window.open_window(); !error.empty()) {
      std::fprintf(stderr, "keyboard-practice: cannot open a window: %s\n", error.c_str());
    } else {
      signals.events_ready(true);
      status = window.run();
      window_gone = window.window_gone();
    }
  }
  // SDL would take down a window destroyed under it, and wait for ever for its unmapping.
  if (!window_gone) SDL_Quit();
  return status ? *status : without_display();
}

}  // namespace host::sdl
