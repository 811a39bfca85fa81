// The kiosk mode's ESC: what reaches the machine for each way a hand can press it.
#include "host/escape_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::EscapeHold;
using Action = EscapeHold::Action;

constexpr int esc = 41;

// One host key event, or a look at the clock: what the window does at each.
struct Step {
  enum Kind { Down, Repeat, Up, Tick } kind;
  int key;  // esc or another key
  double at_ms;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::string expected;  // per step: p(ass), s(wallow), E (ESC goes in at this tick), . (nothing at a tick)
};

std::string play(const std::vector<Step>& steps) {
  EscapeHold hold;
  std::string seen;
  for (const Step& step : steps) {
    const bool is_esc = step.key == esc;
    switch (step.kind) {
      case Step::Down:
      case Step::Repeat:
        seen += hold.key_down(step.key, is_esc, step.kind == Step::Repeat, step.at_ms) == Action::Pass ? 'p' : 's';
        break;
      case Step::Up: seen += hold.key_up(step.key, is_esc) == Action::Pass ? 'p' : 's'; break;
      case Step::Tick: seen += hold.take_due(step.at_ms) ? 'E' : '.'; break;
    }
  }
  return seen;
}

TEST(EscapeHold, OnlyAnUninterruptedThreeSecondHoldAloneReachesTheMachine) {
  const Case cases[] = {
      {"short tap",
       {{Step::Down, esc, 0}, {Step::Tick, 0, 2999}, {Step::Up, esc, 2999}, {Step::Tick, 0, 5000}},
       "s.s."},
      {"held alone, with repeats",
       {{Step::Down, esc, 0},
        {Step::Repeat, esc, 500},
        {Step::Tick, 0, 2999},
        {Step::Tick, 0, 3000},
        {Step::Repeat, esc, 3100},
        {Step::Tick, 0, 9000},
        {Step::Up, esc, 9000}},
       "ss.Es.p"},
      {"another key during the hold",
       {{Step::Down, esc, 0}, {Step::Down, 4, 100}, {Step::Up, 4, 200}, {Step::Tick, 0, 4000}, {Step::Up, esc, 4000}},
       "spp.s"},
      {"ESC pressed while another key is held",
       {{Step::Down, 4, 0}, {Step::Down, esc, 10}, {Step::Up, 4, 20}, {Step::Tick, 0, 5000}, {Step::Up, esc, 5000}},
       "psp.s"},
      {"a second hold after a cancelled one",
       {{Step::Down, esc, 0},
        {Step::Down, 4, 10},
        {Step::Up, 4, 20},
        {Step::Up, esc, 30},
        {Step::Down, esc, 100},
        {Step::Tick, 0, 3100},
        {Step::Up, esc, 3200}},
       "sppssEp"},
      {"other keys after ESC went in pass as usual",
       {{Step::Down, esc, 0}, {Step::Tick, 0, 3000}, {Step::Down, 4, 3100}, {Step::Up, 4, 3200}, {Step::Up, esc, 3300}},
       "sEppp"},
      {"due once only", {{Step::Down, esc, 0}, {Step::Tick, 0, 3000}, {Step::Tick, 0, 3001}}, "sE."},
  };
  for (const Case& c : cases) EXPECT_EQ(play(c.steps), c.expected) << c.name;
}

TEST(EscapeHold, SaysWhenTheHoldIsDueAndForgetsItWhenTheFocusGoes) {
  EscapeHold hold;
  EXPECT_FALSE(hold.due_at_ms());
  hold.key_down(esc, true, false, 250);
  EXPECT_EQ(hold.due_at_ms(), std::optional<double>(3250));
  hold.reset();
  EXPECT_FALSE(hold.due_at_ms());
  EXPECT_FALSE(hold.take_due(10000));
  // A key that was held when the focus went is no longer counted as held.
  hold.key_down(4, false, false, 11000);
  hold.reset();
  hold.key_down(esc, true, false, 12000);
  EXPECT_TRUE(hold.take_due(15000));
}

}  // namespace
