#pragma once
// The text plane as lines of UTF-8, for showing on a terminal what the program wrote when
// it had no screen (a graphics start failure).
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/text_plane.h"

namespace host {

// The plane's rows with their trailing blanks removed, as UTF-8; trailing empty rows are dropped.
std::vector<std::string> text_plane_lines(const machine::TextPlane& plane);

// Prints the machine's text plane on standard output, for a run that had no screen to show it
// on; standard_output_error() then writes it out.
void print_text_plane(const machine::Machine& machine);

// Writes out what standard output holds: "" when all that was printed there has been written,
// else one line saying why not (a full disk, a closed pipe, standard output closed).
std::string standard_output_error();

}  // namespace host
