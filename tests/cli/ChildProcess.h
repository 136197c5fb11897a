#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// updater-cli run as a user runs it: its own process, standard input from
// /dev/null, standard output and error on pipes that this object reads.
// Every wait has a deadline; a process still running at destruction is
// killed and reaped, so no test leaves one behind or hangs on one.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // `stdoutPath`: standard output goes to that file (such as /dev/full)
  // instead of a pipe; out() then stays empty. `closedFd`: 0, 1 or 2 is
  // closed in the child, as a parent that closed its own leaves it; what
  // would have come through its pipe stays empty.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& stdoutPath = "",
                        int closedFd = -1) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutPath.empty()) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // After the others, which would open it again.
    if (closedFd >= 0) posix_spawn_file_actions_addclose(&actions, closedFd);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (!stdoutPath.empty() || closedFd == 1) {  // nothing comes through the pipe
      ::close(outFd_);
      outFd_ = -1;
    }
    if (closedFd == 2) {
      ::close(errFd_);
      errFd_ = -1;
    }
  }

  ~ChildProcess() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      reap();
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int sig) {
    if (running()) ::kill(pid_, sig);
  }

  // The next whole line of standard output, waiting for it up to `timeout`.
  bool readLine(std::string& line, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
      const size_t end = out_.find('\n', lineStart_);
      if (end != std::string::npos) {
        line = out_.substr(lineStart_, end - lineStart_);
        lineStart_ = end + 1;
        return true;
      }
      if (!pump(deadline)) return false;
    }
  }

  // Stops reading standard output and closes this end of its pipe, as a
  // reader such as `head` does when it has had enough: the program's next
  // write there fails with a broken pipe.
  void closeOut() {
    if (outFd_ >= 0) ::close(outFd_);
    outFd_ = -1;
  }

  // Waits until standard error holds `text`, up to `timeout`.
  bool waitForError(const std::string& text, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (err_.find(text) == std::string::npos) {
      if (!pump(deadline)) return false;
    }
    return true;
  }

  // Reads everything until the process has closed its output and ended.
  // False when that takes longer than `timeout`; the process is then killed.
  bool wait(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (outFd_ >= 0 || errFd_ >= 0) {
      if (!pump(deadline)) {
        ::kill(pid_, SIGKILL);
        reap();
        return false;
      }
    }
    reap();
    return true;
  }

  // The exit status, or 128 + the signal that ended it.
  int exitCode() const { return exitCode_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  bool running() const { return pid_ > 0 && !reaped_; }

  void reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Waits for output up to the deadline and takes what came; false on the
  // deadline or when both streams have ended.
  bool pump(Clock::time_point deadline) {
    pollfd fds[2];
    nfds_t count = 0;
    if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
    if (count == 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const bool isOut = fds[i].fd == outFd_;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        (isOut ? out_ : err_).append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (isOut ? outFd_ : errFd_) = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int exitCode_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  size_t lineStart_ = 0;
};
