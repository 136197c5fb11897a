// hid-roundtrip-bench: what the updater adds to the kernel's own path.
// Runs a whole update command (the arguments after "--", an updater-cli
// flash with --json), a plain hidapi loop of the same exchanges with the
// same device, and the same exchanges through the core's command step over
// the Linux backend (CorePass.h), one after the other, RUNS times each.
// Prints, for the command and the loop, the time of the data phase alone
// (first data report to last) per data report and their paired ratio, the
// fixed costs of a run apart from it, and the whole run as before; for the
// core's pass its data phase beside the loop's, which tells what the core's
// exchange costs from what the command line's layers around it do. With
// --strace it then runs the command and the loop once more under strace and
// prints the system calls each made per data report in its data phase.
// Measures only: in the loop, a reply later than its time-out, or
// none, is waited for and the report sent again (PatientExchange.h), and
// counted beside the figures; a wrong answer, a failed transfer or a failed
// command fails it, never the figures.
#include <dirent.h>
#include <fcntl.h>
#include <hidapi.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/protocol/Packets.h"
#include "tests/usb_vm/CorePass.h"
#include "tests/usb_vm/DeviceConfig.h"
#include "tests/usb_vm/PatientExchange.h"
#include "tests/usb_vm/RunPhases.h"
#include "tests/usb_vm/SyscallTally.h"
#include "tests/usb_vm/UpdateExchanges.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time so far, in seconds: in all (the scheduler's own count)
// and split into user space and the kernel (the tick accounting); negative
// where it can't be read.
struct CpuSample {
  double total = -1, user = -1, system = -1;
  bool read() const { return total >= 0 && user >= 0 && system >= 0; }
};

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One task's, from its folder under /proc (/proc/thread-self, or
// /proc/PID/task/TID).
CpuSample taskCpu(const std::string& task) {
  CpuSample sample;
  const long long nanos = cpuNanosFromSchedstat(fileText(task + "/schedstat"));
  long long user = 0, system = 0;
  if (nanos < 0 || !userSystemTicksFromStat(fileText(task + "/stat"), user, system)) return sample;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  sample.total = static_cast<double>(nanos) / 1e9;
  sample.user = static_cast<double>(user) / tick;
  sample.system = static_cast<double>(system) / tick;
  return sample;
}

// The sum over all threads of a process so far.
CpuSample processCpu(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (folder == nullptr) return {};
  CpuSample total{0, 0, 0};
  bool any = false;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const CpuSample task = taskCpu(tasks + "/" + entry->d_name);
    // A thread that ended in between is gone from the sum, as it would be.
    if (task.read()) {
      total.total += task.total;
      total.user += task.user;
      total.system += task.system;
      any = true;
    }
  }
  closedir(folder);
  return any ? total : CpuSample{};
}

// The data phase's share of a run from the samples at its ends.
void setDataCpu(const CpuSample& begin, const CpuSample& end, RunPhases& phases) {
  const bool read = begin.read() && end.read();
  phases.dataCpu = read ? end.total - begin.total : -1;
  phases.dataUser = read ? end.user - begin.user : -1;
  phases.dataSystem = read ? end.system - begin.system : -1;
}

// Written around the loop's data phase when it runs under strace: the marks
// the trace is cut at, as the updater's own "writing" and "version" phase
// lines are in its trace.
constexpr char kLoopDataBegins[] = "hid-roundtrip-bench: data phase begins";
constexpr char kLoopDataEnds[] = "hid-roundtrip-bench: data phase ends";
// The updater's phase lines as strace shows them, quotes escaped.
constexpr char kUpdaterDataBegins[] = R"(\"event\":\"phase\",\"phase\":\"writing\")";
constexpr char kUpdaterDataEnds[] = R"(\"event\":\"phase\",\"phase\":\"version\")";

// One pass of the plain loop, from finding the device to closing it; false
// when the device is missing or an exchange fails. With `markFd` >= 0 the
// data phase is marked on it.
bool runLoop(const UpdaterConfig& config, const std::vector<Exchange>& exchanges, int timeoutMs,
             ExchangeTally& tally, RunPhases& phases, int markFd = -1) {
  Clock::time_point mark = Clock::now();
  auto lap = [&mark] {
    const double seconds = secondsSince(mark);
    mark = Clock::now();
    return seconds;
  };
  hid_device_info* list = hid_enumerate(static_cast<unsigned short>(config.m_iVID),
                                        static_cast<unsigned short>(config.m_iPID));
  hid_device* device = list ? hid_open_path(list->path) : nullptr;
  hid_free_enumeration(list);
  if (!device) {
    std::fprintf(stderr, "hid-roundtrip-bench: no device to open\n");
    return false;
  }
  phases.open = lap();
  ExchangeIo io;
  io.send = [&](const Report& report) {
    unsigned char framed[33] = {};  // report ID 0 first
    std::memcpy(framed + 1, report.data(), 32);
    return hid_write(device, framed, sizeof framed) == static_cast<int>(sizeof framed);
  };
  io.read = [&](uint8_t* reply, int ms) { return hid_read_timeout(device, reply, 32, ms); };
  io.drain = [&] {
    uint8_t stale[32];
    while (hid_read_timeout(device, stale, sizeof stale, 0) > 0) {
    }
  };
  auto marked = [markFd](const char* text) {
    const std::string line = std::string(text) + "\n";
    if (markFd >= 0 && write(markFd, line.data(), line.size()) < 0) {
      std::fprintf(stderr, "hid-roundtrip-bench: can't mark the data phase\n");
    }
  };
  bool ok = true;
  CpuSample cpuAtBegin;
  for (size_t i = 0; i < exchanges.size() && ok; ++i) {
    const Command command = exchanges[i].command;
    const bool firstData = command == Command::Data && exchanges[i - 1].command != Command::Data;
    if (firstData) {
      phases.erase = lap();
      marked(kLoopDataBegins);
      cpuAtBegin = taskCpu("/proc/thread-self");
    }
    const ExchangeOutcome outcome = patientExchange(io, exchanges[i], timeoutMs, tally);
    ok = outcome == ExchangeOutcome::Accepted;
    if (!ok) std::fprintf(stderr, "hid-roundtrip-bench: exchange %zu: %s\n", i, outcomeText(outcome));
    if (command == Command::Start && i == 0) phases.handshake = lap();
    if (command == Command::Data && exchanges[i + 1].command != Command::Data) {
      phases.data = lap();
      setDataCpu(cpuAtBegin, taskCpu("/proc/thread-self"), phases);
      marked(kLoopDataEnds);
    }
  }
  hid_close(device);
  phases.finish = lap();
  return ok;
}

// Starts `argv` with its standard output on `out` (-1: on /dev/null); 0 when
// it could not start.
pid_t spawnWithOutput(char** argv, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "hid-roundtrip-bench: can't start %s: %s\n", argv[0], std::strerror(spawned));
    return 0;
  }
  return pid;
}

bool succeeded(pid_t pid, const char* name) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::fprintf(stderr, "hid-roundtrip-bench: %s did not succeed (status %d)\n", name, status);
  return false;
}

// The whole command, from its start to its exit, in seconds, with its
// phases from the lines it printed, each timed as it arrived on the pipe;
// negative when it does not end with 0 or announced no phases.
double timeCommand(char** argv, RunPhases& phases) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    std::fprintf(stderr, "hid-roundtrip-bench: no pipe: %s\n", std::strerror(errno));
    return -1;
  }
  const Clock::time_point start = Clock::now();
  const pid_t pid = spawnWithOutput(argv, pipeEnds[1]);
  close(pipeEnds[1]);
  std::vector<TimedLine> lines;
  std::string pending;
  // Sampled as the lines that open and close the data phase arrive: the
  // updater is then waiting for the device's answer or just past it.
  CpuSample cpuAtWriting, cpuAtVersion;
  char chunk[4096];
  ssize_t got = 0;
  while (pid != 0 && (got = read(pipeEnds[0], chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const double at = secondsSince(start);
    pending.append(chunk, static_cast<size_t>(got));
    for (size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
      lines.push_back({at, pending.substr(0, newline)});
      const std::string phase = announcedPhase(lines.back().text);
      if (phase == "writing") cpuAtWriting = processCpu(pid);
      if (phase == "version") cpuAtVersion = processCpu(pid);
      pending.erase(0, newline + 1);
    }
  }
  close(pipeEnds[0]);
  if (pid == 0 || !succeeded(pid, argv[0])) return -1;
  const double seconds = secondsSince(start);
  if (!phasesFromLines(lines, seconds, phases)) {
    std::fprintf(stderr, "hid-roundtrip-bench: %s announced no phases; run it with --json\n", argv[0]);
    return -1;
  }
  setDataCpu(cpuAtWriting, cpuAtVersion, phases);
  return seconds;
}

// Runs `argv` once under strace and counts its system calls between the
// marks; false when it fails or a mark is missing from the trace.
bool countSyscalls(const std::string& strace, std::vector<std::string> argv, const char* begin,
                   const char* end, SyscallTally& tally) {
  const std::string trace = "/tmp/hid-roundtrip-bench." + std::to_string(getpid()) + ".trace";
  std::vector<std::string> words = {strace, "-f", "-qq", "-s", "256", "-o", trace};
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> traced;
  for (std::string& word : words) traced.push_back(word.data());
  traced.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = spawnWithOutput(traced.data(), -1);
  if (pid == 0 || !succeeded(pid, "the traced run")) return false;
  std::fprintf(stderr, "hid-roundtrip-bench: %s traced in %.1f s\n", argv[0].c_str(), secondsSince(start));
  std::ifstream file(trace);
  tally = tallySyscalls(file, begin, end);
  std::remove(trace.c_str());
  if (tally.begun && tally.ended) return true;
  std::fprintf(stderr, "hid-roundtrip-bench: the trace of %s has no mark where its data phase %s\n",
               argv[0].c_str(), tally.begun ? "ends" : "begins");
  return false;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string joined(const std::vector<double>& values) {
  std::string text;
  char item[32];
  for (double value : values) {
    std::snprintf(item, sizeof item, "%s%.4f", text.empty() ? "" : " ", value);
    text += item;
  }
  return text;
}

// The median over the runs of one phase, in milliseconds.
double medianMs(const std::vector<RunPhases>& runs, double RunPhases::*phase) {
  std::vector<double> values;
  for (const RunPhases& run : runs) values.push_back(run.*phase * 1000);
  return median(values);
}

// "median X ms per data report (runs: ...)" and the paired ratios of two
// series measured under the same load, run by run: `updater` the measured
// path (by default the whole command), `loop` the plain hidapi loop.
struct Series {
  std::vector<double> updater, loop;
  const char* name = "updater-cli flash";
  const char* shortName = "updater";  // in the ratio's line

  void print(const char* what, int dataReports) const {
    std::vector<double> updaterMs, loopMs, paired;
    for (size_t run = 0; run < updater.size(); ++run) {
      updaterMs.push_back(updater[run] * 1000 / dataReports);
      loopMs.push_back(loop[run] * 1000 / dataReports);
      paired.push_back(updater[run] / loop[run]);
    }
    const int width = static_cast<int>(std::max(std::strlen(name), std::strlen("hidapi loop"))) + 1;
    std::printf("bench: %s, %-*s median %.4f ms per data report (runs: %s)\n", what, width,
                (std::string(name) + ":").c_str(), median(updaterMs), joined(updaterMs).c_str());
    std::printf("bench: %s, %-*s median %.4f ms per data report (runs: %s)\n", what, width, "hidapi loop:",
                median(loopMs), joined(loopMs).c_str());
    // Each update and the loop right after it ran under the same load on a
    // shared machine; their ratio is steadier than the ratio of the medians.
    std::printf("bench: %s, %s / loop: median of the paired ratios %.3f (runs: %s), ratio of "
                "the medians %.3f\n",
                what, shortName, median(paired), joined(paired).c_str(),
                median(updaterMs) / median(loopMs));
  }
};

void printSyscalls(const char* name, const SyscallTally& tally, int dataReports) {
  const long others = tally.inside - tally.busiestThread();
  const long lines = tally.busiestThread() - tally.exchangeCalls();
  std::printf("bench: system calls of the data phase, %s %.3f per data report (%ld: %s; the "
              "exchanging thread %.3f per data report, %ld of its calls progress lines on the "
              "standard output; the other threads %ld); %ld outside it\n",
              name, static_cast<double>(tally.inside) / dataReports, tally.inside,
              describeByName(tally).c_str(), static_cast<double>(tally.busiestThread()) / dataReports,
              lines, others, tally.outside);
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, imagePath, strace;
  int runs = 3;
  bool loopOnce = false;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    if (std::strcmp(argv[i], "--loop-once") == 0) {
      loopOnce = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--config") == 0) configPath = argv[i + 1];
    else if (std::strcmp(argv[i], "--image") == 0) imagePath = argv[i + 1];
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--strace") == 0) strace = argv[i + 1];
    else break;
  }
  const bool commandGiven = i < argc && std::strcmp(argv[i], "--") == 0 && i + 1 < argc;
  if ((!loopOnce && !commandGiven) || (loopOnce && i < argc) || imagePath.empty() || runs < 1) {
    std::fprintf(stderr,
                 "Usage: hid-roundtrip-bench --image FILE [--config FILE] [--runs N] "
                 "[--strace PROGRAM] -- COMMAND...\n"
                 "       hid-roundtrip-bench --image FILE [--config FILE] --loop-once\n");
    return 2;
  }

  UpdaterConfig config;
  std::vector<unsigned char> image;
  std::string error;
  if (!loadDeviceConfig(configPath, config, error) || !readFileBytes(imagePath, image, error)) {
    std::fprintf(stderr, "hid-roundtrip-bench: %s\n", error.c_str());
    return 3;
  }
  int dataReports = 0;
  const std::vector<Exchange> exchanges = updateExchanges(config, image, dataReports);
  if (dataReports == 0) {
    std::fprintf(stderr, "hid-roundtrip-bench: the configuration has no data to write\n");
    return 3;
  }
  const int timeoutMs = std::max(config.m_TimeoutTime, 1);

  hid_init();
  ExchangeTally tally;
  if (loopOnce) {
    // The loop alone, its data phase marked on standard output: what the
    // traced run of the loop is.
    RunPhases phases;
    const bool ok = runLoop(config, exchanges, timeoutMs, tally, phases, 1);
    hid_exit();
    return ok ? 0 : 1;
  }
  char** command = argv + i + 1;
  Series whole, data, cpu, user, kernel;
  Series core;
  core.name = "core command step";
  core.shortName = "core";
  std::vector<RunPhases> updaterPhases, loopPhases;
  for (int run = 0; run < runs; ++run) {
    RunPhases updaterRun, loopRun;
    double commandSeconds = -1, loopSeconds = -1;
    const auto runUpdater = [&] {
      commandSeconds = timeCommand(command, updaterRun);
      return commandSeconds >= 0;
    };
    const auto runTheLoop = [&] {
      const Clock::time_point loopStart = Clock::now();
      const bool loopOk = runLoop(config, exchanges, timeoutMs, tally, loopRun);
      loopSeconds = secondsSince(loopStart);
      return loopOk;
    };
    RunPhases coreRun;
    const auto runTheCore = [&] { return runCorePass(config, exchanges, coreRun); };
    // The three of a run take turns at going first: a guest whose pace
    // drifts along the boot then favours none.
    bool ok = false;
    switch (run % 3) {
      case 0: ok = runUpdater() && runTheLoop() && runTheCore(); break;
      case 1: ok = runTheLoop() && runTheCore() && runUpdater(); break;
      default: ok = runTheCore() && runUpdater() && runTheLoop(); break;
    }
    if (!ok) {
      hid_exit();
      return 1;
    }
    // On standard error as each run ends: a case that runs past its limit
    // still shows how far it came.
    const char* first[] = {"updater-cli", "loop", "core"};
    std::fprintf(stderr, "hid-roundtrip-bench: run %d of %d: updater-cli flash %.1f s, hidapi loop %.1f s (%s first)\n",
                 run + 1, runs, commandSeconds, loopSeconds, first[run % 3]);
    whole.updater.push_back(commandSeconds);
    whole.loop.push_back(loopSeconds);
    data.updater.push_back(updaterRun.data);
    data.loop.push_back(loopRun.data);
    core.updater.push_back(coreRun.data);
    core.loop.push_back(loopRun.data);
    if (updaterRun.dataCpu < 0 || loopRun.dataCpu < 0) {
      std::fprintf(stderr, "hid-roundtrip-bench: no processor time in /proc/PID/task/TID/schedstat and stat\n");
      hid_exit();
      return 1;
    }
    cpu.updater.push_back(updaterRun.dataCpu);
    cpu.loop.push_back(loopRun.dataCpu);
    user.updater.push_back(updaterRun.dataUser);
    user.loop.push_back(loopRun.dataUser);
    kernel.updater.push_back(updaterRun.dataSystem);
    kernel.loop.push_back(loopRun.dataSystem);
    updaterPhases.push_back(updaterRun);
    loopPhases.push_back(loopRun);
  }
  hid_exit();

  std::printf("bench: %d data reports per update (%zu exchanges), %d runs each\n", dataReports,
              exchanges.size(), runs);
  data.print("data phase", dataReports);
  std::printf("bench: data phase goal: median of the paired ratios <= 1.05\n");
  core.print("data phase", dataReports);
  // Wall time minus this is the time spent waiting for the device.
  cpu.print("processor time of the data phase", dataReports);
  // The same split by the kernel's tick accounting: the part in user space
  // is the programs' own work, the rest the system calls and what they wake.
  user.print("user time of the data phase", dataReports);
  kernel.print("system time of the data phase", dataReports);
  std::printf("bench: fixed costs, medians in ms: updater-cli flash start %.1f, verification %.1f, "
              "open %.1f, handshake %.1f, erase %.1f, version and end %.1f; hidapi loop open %.1f, "
              "handshake %.1f, erase %.1f, version and end %.1f\n",
              medianMs(updaterPhases, &RunPhases::start),
              medianMs(updaterPhases, &RunPhases::verification),
              medianMs(updaterPhases, &RunPhases::open), medianMs(updaterPhases, &RunPhases::handshake),
              medianMs(updaterPhases, &RunPhases::erase), medianMs(updaterPhases, &RunPhases::finish),
              medianMs(loopPhases, &RunPhases::open), medianMs(loopPhases, &RunPhases::handshake),
              medianMs(loopPhases, &RunPhases::erase), medianMs(loopPhases, &RunPhases::finish));
  whole.print("whole run", dataReports);
  printTally("bench: ", "hidapi loop", tally);

  if (strace.empty()) return 0;
  // Counted apart from the timed runs: tracing slows every call. The
  // figures so far are out first, in case the traced runs are cut off.
  std::fflush(stdout);
  SyscallTally updaterCalls, loopCalls;
  const std::vector<std::string> updaterArgv(command, argv + argc);
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    std::fprintf(stderr, "hid-roundtrip-bench: can't tell where this program is\n");
    return 1;
  }
  std::vector<std::string> loopArgv = {self, "--image", imagePath, "--loop-once"};
  if (!configPath.empty()) loopArgv.insert(loopArgv.begin() + 1, {"--config", configPath});
  if (!countSyscalls(strace, updaterArgv, kUpdaterDataBegins, kUpdaterDataEnds, updaterCalls) ||
      !countSyscalls(strace, loopArgv, kLoopDataBegins, kLoopDataEnds, loopCalls)) {
    return 1;
  }
  printSyscalls("updater-cli flash", updaterCalls, dataReports);
  printSyscalls("hidapi loop      ", loopCalls, dataReports);
  // Per data report means the exchanges: the supervising thread's tick
  // (a wait and a look for Ctrl-C every 100 ms) and the progress lines come
  // with time and with tenths of the image, not with reports, and strace's
  // own slowness multiplies the ticks. They are printed above, not hidden.
  std::printf("bench: system calls goal: the updater's exchanges make no more per data report "
              "than the loop's (%ld against %ld): %s\n",
              updaterCalls.exchangeCalls(), loopCalls.exchangeCalls(),
              updaterCalls.exchangeCalls() <= loopCalls.exchangeCalls() ? "holds" : "missed");
  return 0;
}
