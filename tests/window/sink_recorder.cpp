// Records what a sound server plays: the default sink's monitor, as 48 kHz mono 16-bit samples
// read in 10 ms fragments (without a request that small, PulseAudio's null sink starts a new
// stream late). The server is the one that libpulse finds (PULSE_SERVER).
//
//   sink_recorder SAMPLES_FILE TIMES_FILE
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
#include <ctime>

namespace {

volatile std::sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

constexpr uint32_t rate_hz = 48000;
constexpr int fragment_samples = rate_hz / 100;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sink_recorder SAMPLES_FILE TIMES_FILE\n");
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  const pa_sample_spec format{PA_SAMPLE_S16LE, rate_hz, 1};
  constexpr uint32_t any = static_cast<uint32_t>(-1);
  const pa_buffer_attr attributes{any, any, any, any, fragment_samples * sizeof(int16_t)};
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
  int16_t fragment[fragment_samples];
  int64_t recorded = 0;
  int status = 0;
  while (stopping == 0) {
    if (pa_simple_read(server, fragment, sizeof fragment, &error) < 0) {
      if (stopping == 0) {
        std::fprintf(stderr, "sink_recorder: %s\n", pa_strerror(error));
        status = 1;
      }
      break;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    recorded += fragment_samples;
    std::fwrite(fragment, sizeof(int16_t), fragment_samples, samples);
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
