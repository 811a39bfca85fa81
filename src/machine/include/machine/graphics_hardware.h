#pragma once
// Which graphics hardware the machine has: the option a front-end passes through to it.

namespace machine {

enum class GraphicsHardware { Colour16, Colour8, None };

}  // namespace machine
