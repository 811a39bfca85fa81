// Records what a sound server plays: the default sink's monitor, as 48 kHz mono 16-bit samples
// read in fragments of 10 ms unless told (without a request that small, PulseAudio's null sink
// starts a new stream late). The server is the one that libpulse finds (PULSE_SERVER).
//
//   sink_recorder [--fragment-ms MS] SAMPLES_FILE TIMES_FILE
//
// PipeWire runs its whole graph in cycles no longer than the shortest that a stream asks for,
// and takes a fragment of 10 ms for a cycle of 256 samples: a recorder of PipeWire's sink asks
// for 20 ms, which leaves the graph to the cycle that the player asks (512 samples).
//
// Appends each fragment to SAMPLES_FILE as it comes, and a line "END_SAMPLE NANOSECONDS" to
// TIMES_FILE: the number of samples recorded so far and the CLOCK_MONOTONIC time at which
// they had arrived. Runs until SIGTERM or SIGINT; status 1 if the server cannot be reached or
// goes away.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

constexpr uint32_t rate_hz = 48000;
constexpr int default_fragment_ms = 10;

}  // namespace

int main(int argc, char** argv) {
  int fragment_ms = default_fragment_ms;
  if (argc == 5 && std::strcmp(argv[1], "--fragment-ms") == 0) {
    char* end = nullptr;
    const long asked = std::strtol(argv[2], &end, 10);
    fragment_ms = *end == '\0' && asked >= 1 && asked <= 1000 ? static_cast<int>(asked) : 0;
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 || fragment_ms == 0) {
    std::fprintf(stderr, "usage: sink_recorder [--fragment-ms 1-1000] SAMPLES_FILE TIMES_FILE\n");
    return 2;
  }
  const auto fragment_samples = static_cast<uint32_t>(fragment_ms) * rate_hz / 1000;
  struct sigaction action {};
  action.sa_handler = stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  const pa_sample_spec format{PA_SAMPLE_S16LE, rate_hz, 1};
  constexpr uint32_t any = static_cast<uint32_t>(-1);
  const pa_buffer_attr attributes{any, any, any, any, fragment_samples * static_cast<uint32_t>(sizeof(int16_t))};
  int error = 0;
  pa_simple* server = pa_simple_new(nullptr, "sink_recorder", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &format,
                                    nullptr, &attributes, &error);
  if (server == nullptr) {
    std::fprintf(stderr, "sink_recorder: %s\n", pa_strerror(error));
    return 1;
  }
  std::FILE* samples = std::fopen(argv[1], "ab");
  std::FILE* times = std::fopen(argv[2], "a");
  if (samples == nullptr || times == nullptr) {
    std::fprintf(stderr, "sink_recorder: cannot write %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  std::vector<int16_t> fragment(fragment_samples);
  int64_t recorded = 0;
  int status = 0;
  while (stopping == 0) {
    if (pa_simple_read(server, fragment.data(), fragment.size() * sizeof(int16_t), &error) < 0) {
      if (stopping == 0) {
        std::fprintf(stderr, "sink_recorder: %s\n", pa_strerror(error));
        status = 1;
      }
      break;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    recorded += fragment_samples;
    std::fwrite(fragment.data(), sizeof(int16_t), fragment.size(), samples);
    std::fflush(samples);
    std::fprintf(times, "%lld %lld\n", static_cast<long long>(recorded),
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(times);
  }
  pa_simple_free(server);
  std::fclose(samples);
  std::fclose(times);
  return status;
}
