#pragma once
// How the machine's clock runs. Virtual: machine time moves only when told to, so a run is
// instant and reproducible. Real: machine time is a steady clock's time since start.

namespace machine {

enum class TimeMode { Virtual, Real };

}  // namespace machine
