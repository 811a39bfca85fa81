// A headless soak: 100,000 random key events (taps, chords, holds, typematic repeats, keys
// of every group; a tenth as many under ThreadSanitizer) built from a seeded generator and
// played through the whole program to the final ESC. The run must end as the program ends,
// be reproducible from its seed, and hold no more memory at the end than after its first tenth.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/headless/key_script.h"
#include "host/headless/runner.h"
#include "host/headless/script_driver.h"
#include "host/trace_writer.h"
#include "machine/keys.h"
#include "machine/machine.h"
#include "platform/session.h"

#if defined(__SANITIZE_THREAD__)
#define KP_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KP_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KP_THREAD_SANITIZER)
#define KP_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KP_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef KP_SANITIZER_ALLOCATOR
// The sanitizers' allocator replaces malloc, so glibc's counters no longer see the heap.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using host::ProgramOutcome;
using host::headless::DownCommand;
using host::headless::RepeatCommand;
using host::headless::ScriptCommand;
using host::headless::ShotCommand;
using host::headless::TapCommand;
using host::headless::UpCommand;
using host::headless::WaitCommand;
using machine::KeyCode;
constexpr KeyCode esc = key_code(machine::matrix::K0_ESC);

#ifdef KP_THREAD_SANITIZER
// ThreadSanitizer checks every byte of each pass's 76 KB glyph-area fill: a tenth of the
// events keeps the run to seconds, and this single-threaded run has no races to find anyway.
constexpr int scale_divisor = 10;
#else
constexpr int scale_divisor = 1;
#endif
constexpr int long_soak_events = 100'000 / scale_divisor;
constexpr int short_soak_events = 10'000 / scale_divisor;
constexpr int samples = 10;
constexpr int events_per_sample = long_soak_events / samples;
constexpr std::size_t memory_growth_bound_bytes = 1 << 20;
constexpr const char* end_marker = "end";

// Bytes the program's heap holds now.
std::size_t allocated_bytes() {
#ifdef KP_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// 64-bit FNV-1a, fed piece by piece.
class Fnv1a {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ = (hash_ ^ bytes[i]) * 0x100000001B3ULL;
    }
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ULL;
};

// Hashes every service call as its trace line, so two runs compare without keeping a trace.
class HashingObserver : public platform::ServiceObserver {
 public:
  void on_service_call(const platform::ServiceCall& call) override {
    const std::string line = host::trace_line(call);
    hash_.add(line.data(), line.size());
    hash_.add("\n", 1);
    ++calls_;
  }
  uint64_t hash() const { return hash_.value(); }
  uint64_t calls() const { return calls_; }

 private:
  Fnv1a hash_;
  uint64_t calls_ = 0;
};

// splitmix64: a generator whose sequence is fixed by its seed on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  uint64_t below(uint64_t n) { return next() % n; }
  int between(int low, int high) { return low + static_cast<int>(below(static_cast<uint64_t>(high - low + 1))); }
  template <typename T>
  T pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

 private:
  uint64_t state_;
};

// What the generator draws from.
struct KeyPools {
  std::vector<KeyCode> any_but_esc;   // every key of every group except ESC
  std::vector<KeyCode> practice;      // the 36 keys the program shows
  std::vector<KeyCode> esc_partners;  // the other keys of group 0

  KeyPools() {
    for (const machine::KeyName& key : machine::key_names()) {
      if (key.code != esc) any_but_esc.push_back(key.code);
    }
    using namespace machine::matrix;
    esc_partners = {key_code(K0_1), key_code(K0_2), key_code(K0_3), key_code(K0_4),
                    key_code(K0_5), key_code(K0_6), key_code(K0_7)};
    practice = {key_code(K8_KP7), key_code(K8_KP8), key_code(K8_KP9), key_code(K8_KP4), key_code(K8_KP5),
                key_code(K9_KP6), key_code(K9_KP1), key_code(K9_KP2), key_code(K9_KP3), key_code(K9_KP0)};
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      practice.push_back(*machine::key_by_name(std::string(1, letter)));
    }
  }
};

struct SoakScript {
  std::vector<ScriptCommand> commands;
  std::vector<KeyCode> last_tap;  // keys of the latest tap, released only at the next key wait
};

// Keys for one event, never ESC: mostly the keys the program shows, the rest from all groups.
KeyCode random_key(Random& random, const KeyPools& pools) {
  return random.below(2) == 0 ? random.pick(pools.practice) : random.pick(pools.any_but_esc);
}

void tap(SoakScript& script, std::vector<KeyCode> keys) {
  script.last_tap = keys;
  script.commands.emplace_back(TapCommand{std::move(keys)});
}

bool in(const std::vector<KeyCode>& keys, KeyCode key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Appends one key event. ESC only ever goes down with another key of group 0 already down,
// and that key never comes up while ESC stays down, so the program never sees ESC alone
// before the end. A tap's keys stay down until the program next waits for a key, which may
// be several events later: so no ESC hold leans on a key of the latest tap, and after a tap
// with ESC no event presses or releases that tap's other key.
void add_event(SoakScript& script, Random& random, const KeyPools& pools) {
  const std::vector<KeyCode> avoid = in(script.last_tap, esc) ? script.last_tap : std::vector<KeyCode>{};
  const auto held_key = [&] {
    KeyCode key = random_key(random, pools);
    while (in(avoid, key)) key = random_key(random, pools);
    return key;
  };
  const uint64_t kind = random.below(100);
  if (kind < 40) {  // a single tap
    tap(script, {random_key(random, pools)});
  } else if (kind < 55) {  // a chord of two or three keys
    std::vector<KeyCode> keys{random_key(random, pools)};
    const int extra = random.between(1, 2);
    for (int i = 0; i < extra; ++i) keys.push_back(random.pick(pools.any_but_esc));
    tap(script, std::move(keys));
  } else if (kind < 72) {  // a hold: down, let time pass, up
    const KeyCode key = held_key();
    script.commands.emplace_back(DownCommand{{key}});
    script.commands.emplace_back(WaitCommand{static_cast<double>(random.between(1, 600))});
    script.commands.emplace_back(UpCommand{{key}});
  } else if (kind < 85) {  // a held key's typematic repeats
    const KeyCode key = held_key();
    script.commands.emplace_back(DownCommand{{key}});
    script.commands.emplace_back(RepeatCommand{key, random.between(1, 20)});
    if (random.below(2) == 0) script.commands.emplace_back(WaitCommand{static_cast<double>(random.between(1, 300))});
    script.commands.emplace_back(UpCommand{{key}});
  } else if (kind < 92) {  // ESC with a partner in group 0
    std::vector<KeyCode> partners;
    for (KeyCode partner : pools.esc_partners) {
      if (!in(script.last_tap, partner)) partners.push_back(partner);
    }
    const KeyCode partner = random.pick(partners);
    if (random.below(2) == 0) {
      tap(script, {partner, esc});
    } else {
      script.commands.emplace_back(DownCommand{{partner, esc}});
      if (random.below(2) == 0) script.commands.emplace_back(RepeatCommand{esc, random.between(1, 5)});
      script.commands.emplace_back(WaitCommand{static_cast<double>(random.between(1, 400))});
      script.commands.emplace_back(UpCommand{{esc, partner}});
    }
  } else {  // time passing with no key
    script.commands.emplace_back(WaitCommand{static_cast<double>(random.between(1, 2000))});
  }
}

// The script of a soak: a key to leave the title screen, the events with a marker after every
// events_per_sample-th, the end marker, and ESC alone.
std::vector<ScriptCommand> soak_script(uint64_t seed, int events) {
  Random random(seed);
  const KeyPools pools;
  SoakScript script;
  tap(script, {key_code(machine::matrix::K6_SPACE)});
  for (int event = 1; event <= events; ++event) {
    add_event(script, random, pools);
    if (event % events_per_sample == 0) script.commands.emplace_back(ShotCommand{std::to_string(event)});
  }
  script.commands.emplace_back(ShotCommand{end_marker});
  script.commands.emplace_back(TapCommand{{esc}});
  return std::move(script.commands);
}

struct SoakResult {
  ProgramOutcome outcome;
  uint64_t trace_hash = 0;
  uint64_t trace_calls = 0;
  uint64_t screen_hash = 0;
  bool reached_end = false;
  uint64_t lost_keystrokes = 0;
  // At each marker: the trace hash so far, the screen and the heap in use.
  std::vector<uint64_t> trace_hash_at_marker;
  std::vector<uint64_t> screen_hash_at_marker;
  std::vector<std::size_t> allocated_at_marker;
};

uint64_t screen_hash(const machine::Machine& machine) {
  std::vector<uint32_t> screen(machine::Machine::screen_width * machine::Machine::screen_height);
  machine.compose_screen(screen);
  Fnv1a hash;
  hash.add(screen.data(), screen.size() * sizeof(uint32_t));
  return hash.value();
}

SoakResult soak(uint64_t seed, int events) {
  machine::MachineConfig config;
  config.time = machine::TimeMode::Virtual;
  config.clock_start_seconds = 10 * 3600;
  config.keep_speaker_history = false;
  auto machine = std::make_unique<machine::Machine>(config);

  SoakResult result;
  HashingObserver observer;
  host::headless::ScriptDriver driver(soak_script(seed, events), [&](const std::string& marker) {
    if (marker == end_marker) {
      result.reached_end = true;
      return;
    }
    result.trace_hash_at_marker.push_back(observer.hash());
    result.allocated_at_marker.push_back(allocated_bytes());
    result.screen_hash_at_marker.push_back(screen_hash(*machine));
  });
  machine->set_input_driver(&driver);
  result.outcome = host::run_program(*machine, &observer);
  result.trace_hash = observer.hash();
  result.trace_calls = observer.calls();
  result.lost_keystrokes = driver.lost_keystrokes();
  result.screen_hash = screen_hash(*machine);
  return result;
}

void expect_ended_by_the_final_esc(const SoakResult& result) {
  EXPECT_TRUE(result.reached_end) << "the program ended before the script's last ESC";
  EXPECT_EQ(result.outcome.end, ProgramOutcome::End::Exited);
  EXPECT_EQ(result.outcome.status, 1);
  EXPECT_TRUE(result.outcome.graphics_started);
}

constexpr uint64_t seed = 0x5EED0F5EED;

TEST(Soak, LongRunEndsAtTheFinalEscWithFlatMemory) {
  const SoakResult result = soak(seed, long_soak_events);
  expect_ended_by_the_final_esc(result);
  ASSERT_EQ(result.allocated_at_marker.size(), static_cast<std::size_t>(samples));
  // From the first sample, a tenth of the way in, to the end the heap stays where it was.
  const std::size_t first = result.allocated_at_marker.front();
  const std::size_t peak = *std::max_element(result.allocated_at_marker.begin(), result.allocated_at_marker.end());
  RecordProperty("heap_at_first_sample_bytes", std::to_string(first));
  RecordProperty("heap_peak_bytes", std::to_string(peak));
  RecordProperty("machine_time_ms", std::to_string(result.outcome.machine_time_ms));
  RecordProperty("service_calls", std::to_string(result.trace_calls));
  RecordProperty("lost_keystrokes", std::to_string(result.lost_keystrokes));
  EXPECT_LT(peak - std::min(peak, first), memory_growth_bound_bytes)
      << "heap after " << events_per_sample << " events " << first << " bytes, peak up to " << long_soak_events
      << " events " << peak << " bytes";
  // Some keystrokes overflowed the key buffer, so the long run also kept the buffer full at times.
  EXPECT_GT(result.lost_keystrokes, 0u);

  // Its first events did exactly what a run of those events alone does.
  const SoakResult shorter = soak(seed, events_per_sample);
  expect_ended_by_the_final_esc(shorter);
  ASSERT_EQ(shorter.trace_hash_at_marker.size(), 1u);
  EXPECT_EQ(shorter.trace_hash_at_marker.front(), result.trace_hash_at_marker.front());
  EXPECT_EQ(shorter.screen_hash_at_marker.front(), result.screen_hash_at_marker.front());
}

TEST(Soak, RunIsReproducibleFromItsSeed) {
  const SoakResult first = soak(seed, short_soak_events);
  const SoakResult second = soak(seed, short_soak_events);
  expect_ended_by_the_final_esc(first);
  EXPECT_EQ(first.trace_hash, second.trace_hash);
  EXPECT_EQ(first.trace_calls, second.trace_calls);
  EXPECT_EQ(first.screen_hash, second.screen_hash);
  EXPECT_EQ(first.screen_hash_at_marker, second.screen_hash_at_marker);
  EXPECT_EQ(first.outcome.machine_time_ms, second.outcome.machine_time_ms);
  EXPECT_EQ(first.lost_keystrokes, second.lost_keystrokes);

  const SoakResult other = soak(seed + 1, short_soak_events);
  expect_ended_by_the_final_esc(other);
  EXPECT_NE(first.trace_hash, other.trace_hash);
  EXPECT_NE(first.screen_hash_at_marker, other.screen_hash_at_marker);
  EXPECT_NE(first.outcome.machine_time_ms, other.outcome.machine_time_ms);
}

}  // namespace
