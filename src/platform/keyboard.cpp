/*
 * Reads one group of the key matrix from the machine, reports the group and its state byte, and
 * returns that same byte, so the trace shows exactly what the program saw.
 */
#include "platform/keyboard.h"

#include "binding.h"

namespace platform {

uint8_t key_group_sense(int group) {
  const uint8_t result = detail::bound_machine().key_group(group);
  detail::report("key_group", [&](auto& fields) {
    fields.emplace_back("group", int64_t{group});
    fields.emplace_back("result", int64_t{result});
  });
  return result;
}

}  // namespace platform
