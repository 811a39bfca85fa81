#pragma once
// Key scripts for the headless runner: "--keys" lists and script files, parsed into commands.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "machine/keys.h"

namespace host::headless {

struct TapCommand { std::vector<machine::KeyCode> keys; };      // press together at the next key wait
struct DownCommand { std::vector<machine::KeyCode> keys; };
struct UpCommand { std::vector<machine::KeyCode> keys; };
struct WaitCommand { double duration_ms = 0; };                  // let machine time pass
struct RepeatCommand { machine::KeyCode key = 0; int count = 0; };  // typematic repeats of a held key
struct ShotCommand { std::string path; };                        // a screenshot now

using ScriptCommand = std::variant<TapCommand, DownCommand, UpCommand, WaitCommand, RepeatCommand, ShotCommand>;

struct ParsedScript {
  std::vector<ScriptCommand> commands;
  std::string error;  // one line naming where, when parsing failed
};

// Keys pressed together, "A", "SHIFT+A", "KP++KP-": names joined by '+'.
bool parse_chord(std::string_view text, std::vector<machine::KeyCode>& keys, std::string& error);

// "SPACE A KP7 ESC": one tap per word.
ParsedScript parse_key_list(std::string_view keys);

// A script's text; source_name names it in errors ("FILE:LINE: ...").
ParsedScript parse_script(std::string_view text, const std::string& source_name);

}  // namespace host::headless
