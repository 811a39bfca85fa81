#include "window/sound_analysis.h"

#include <cmath>

namespace window_test {

std::map<std::string, std::string> recording_environment(const std::string& path) {
  return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", path}};
}

std::vector<int16_t> read_samples(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto low = static_cast<uint8_t>(bytes[2 * i]);
    const auto high = static_cast<uint8_t>(bytes[2 * i + 1]);
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
  }
  return samples;
}

std::vector<Sounding> soundings(const std::vector<int16_t>& samples) {
  constexpr std::size_t longest_gap = 47;
  std::vector<Sounding> found;
  std::size_t i = 0;
  while (i < samples.size()) {
    while (i < samples.size() && samples[i] == 0) ++i;
    if (i == samples.size()) break;
    Sounding run{i, i};
    std::size_t zeros = 0;
    for (; i < samples.size(); ++i) {
      if (samples[i] != 0) {
        zeros = 0;
        run.end = i + 1;
      } else if (++zeros > longest_gap) {
        break;
      }
    }
    found.push_back(run);
  }
  return found;
}

std::vector<Note> notes_in(const std::vector<int16_t>& samples, const Sounding& sounding) {
  // Zero crossings, placed between samples by linear interpolation.
  std::vector<double> crossings;
  for (std::size_t n = sounding.first + 1; n < sounding.end; ++n) {
    const double a = samples[n - 1];
    const double b = samples[n];
    if ((a < 0 && b > 0) || (a > 0 && b < 0)) crossings.push_back(static_cast<double>(n - 1) + a / (a - b));
  }
  // Runs of half periods that agree within 4%: one note each. A half period that spans a
  // change of note agrees with neither side and is left out.
  struct Run {
    std::size_t first = 0;  // index into crossings
    std::size_t last = 0;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i + 2 < crossings.size(); ++i) {
    const double here = crossings[i + 1] - crossings[i];
    const double next = crossings[i + 2] - crossings[i + 1];
    const bool agree = std::abs(here - next) <= 0.04 * here;
    if (agree && !runs.empty() && runs.back().last == i + 1) {
      runs.back().last = i + 2;
    } else if (agree) {
      runs.push_back(Run{i, i + 2});
    }
  }
  std::vector<Note> notes;
  std::vector<std::pair<double, double>> spans;  // crossing positions of each kept run
  for (const Run& run : runs) {
    if (run.last - run.first < 6) continue;  // too short to be a note
    const double half_period = (crossings[run.last] - crossings[run.first]) / static_cast<double>(run.last - run.first);
    notes.push_back(Note{stream_rate_hz / (2.0 * half_period), 0, 0});
    spans.emplace_back(crossings[run.first], crossings[run.last]);
  }
  // Each change of note lies between one run's last crossing and the next run's first.
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const double start = k == 0 ? static_cast<double>(sounding.first) : (spans[k - 1].second + spans[k].first) / 2;
    const double end =
        k + 1 == notes.size() ? static_cast<double>(sounding.end) : (spans[k].second + spans[k + 1].first) / 2;
    notes[k].start_ms = start * 1000.0 / stream_rate_hz;
    notes[k].length_ms = (end - start) * 1000.0 / stream_rate_hz;
  }
  return notes;
}

double timer_pitch_hz(double requested_hz) {
  constexpr double timer_clock_hz = 2457600.0;
  return timer_clock_hz / std::round(timer_clock_hz / requested_hz);
}

}  // namespace window_test
