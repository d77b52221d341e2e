#pragma once
// Child processes for tests and benchmarks: spawn with extra environment variables, read the
// child's standard output through a pipe (or a pseudo-terminal), wait for or stop it. Every wait
// a test makes on a child is bounded by a safety net: on expiry the child is killed and the test
// fails saying what it waited for.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlfw::test {

// How long a test gives a child at most: far above what any of them needs even on a loaded
// machine (vlfw's own runs end within their --timeout), so only a hang ever meets it.
constexpr int kChildSafetyNetMs = 180000;

// The safety net expired: the child was killed. GoogleTest fails the test with this text.
class TSafetyNetExpired : public std::runtime_error {
 public:
  explicit TSafetyNetExpired(const std::string& what)
      : std::runtime_error("safety net: gave up waiting for " + what + "; the child was killed") {}
};

using TDeadline = std::chrono::steady_clock::time_point;

inline TDeadline DeadlineIn(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Milliseconds left until `deadline`, for poll (0 once it passed).
inline int MsUntil(TDeadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A wait status as an exit code: 128 + the signal for a child a signal ended.
inline int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reaps `pid` once it ends and gives its wait status; nothing if it is still running at
// `deadline` (it is left running) or is not our child.
inline std::optional<int> ReapBy(pid_t pid, TDeadline deadline) {
  int status = 0;
  // The child's end as an event where the system offers one; otherwise looked at every 10 ms.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || got < 0) {
      if (ended >= 0) close(ended);
      if (got == pid) return status;
      return std::nullopt;
    }
    const int left = MsUntil(deadline);
    if (left == 0) break;
    pollfd p{ended, POLLIN, 0};
    if (ended >= 0) {
      poll(&p, 1, left);
    } else {
      poll(nullptr, 0, std::min(left, 10));
    }
  }
  if (ended >= 0) close(ended);
  return std::nullopt;
}

inline void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Waits for `pid` to end by `deadline` and gives its exit code (see ExitCodeOf); -1 when it is
// not our child. Past the deadline it is killed, and TSafetyNetExpired names `what`.
inline int WaitForExit(pid_t pid, TDeadline deadline, const std::string& what) {
  if (pid <= 0) return -1;
  if (const std::optional<int> status = ReapBy(pid, deadline)) return ExitCodeOf(*status);
  if (waitpid(pid, nullptr, WNOHANG) < 0) return -1;
  KillAndReap(pid);
  throw TSafetyNetExpired(what);
}

// Runs a program to its end with extra environment variables; returns its exit code and its
// standard output and error, merged.
struct TRunResult {
  int ExitCode = -1;
  std::string Output;
};

// Text with its lines ending in LF: a Windows program (vlfw.exe under Wine) writes CR LF.
inline std::string WithLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
  }
  return out;
}

inline std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// This process's environment with the `extra` "NAME=value" entries set.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env(extra);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& x : extra) overridden |= x.rfind(name + "=", 0) == 0;
    if (!overridden) env.push_back(entry);
  }
  return env;
}

inline std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return EnvironmentWith(entries);
}

// Where a child's standard error goes; by default where this process's goes.
struct TSpawnOptions {
  bool MergeStderr = false;  // into the output pipe
  std::string StderrPath;    // into this file (truncated), when set
  bool DiscardStderr = false;
  bool StdinFromNull = false;
  int SafetyNetMs = kChildSafetyNetMs;  // for TChild: how long its output and end may take
  // When set, the largest file the child may write, as a full disk would stop it: a write
  // beyond it is cut short or fails (with SIGXFSZ ignored), and nothing else changes.
  std::optional<rlim_t> FileSizeLimit;
};

// A spawned child and the read end of its standard-output pipe.
struct TSpawned {
  pid_t Pid = -1;
  int Out = -1;
};

// `args[0]` is the program's path; `env` the child's whole environment. Nothing on failure.
inline std::optional<TSpawned> SpawnPiped(std::vector<std::string> args,
                                          std::vector<std::string> env,
                                          const TSpawnOptions& options = {}) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  int err = -1;
  if (!options.StderrPath.empty()) {
    err = open(options.StderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  if (options.MergeStderr) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  if (options.DiscardStderr) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.StdinFromNull) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  auto argv = CStrings(args);
  auto envp = CStrings(env);
  pid_t pid = -1;
  // The child starts with this process's limit and ignored signals: both are lowered for the
  // spawn alone.
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  struct sigaction fileSize {};
  if (options.FileSizeLimit) {
    rlimit lower = limit;
    lower.rlim_cur = *options.FileSizeLimit;
    setrlimit(RLIMIT_FSIZE, &lower);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &fileSize);
  }
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  if (options.FileSizeLimit) {
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &fileSize, nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (err >= 0) close(err);
  if (rc != 0) {
    close(pipeFds[0]);
    return std::nullopt;
  }
  return TSpawned{pid, pipeFds[0]};
}

// Spawns `args` (with the whole environment `env`) with standard input from /dev/null and its
// output in files, which no unread pipe can fill: standard output to `outPath`, standard error to
// `errPath`, or to `outPath` as well when that is empty. -1 when it could not be started.
inline pid_t SpawnToFiles(std::vector<std::string> args, std::vector<std::string> env,
                          const std::string& outPath, const std::string& errPath = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errPath.empty()) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  auto argv = CStrings(args);
  auto envp = CStrings(env);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Spawns `args` (with the whole environment `env`) with a new pseudo-terminal of `size` as its
// standard output and error. `Out` is the terminal's master end: its reads fail (EIO) once the
// child and its own children are gone. Nothing on failure.
inline std::optional<TSpawned> SpawnOnPty(std::vector<std::string> args,
                                          std::vector<std::string> env, winsize size) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, master);
  auto argv = CStrings(args);
  auto envp = CStrings(env);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  if (rc != 0) {
    close(master);
    return std::nullopt;
  }
  return TSpawned{pid, master};
}

inline TSpawnOptions MergedIf(bool mergeStderr) {
  TSpawnOptions options;
  options.MergeStderr = mergeStderr;
  return options;
}

// A child whose standard output is a pipe we read. Reading its output and waiting for its end
// are bounded by the safety net (counted from its start); a stop gives it its own.
class TChild {
 public:
  TChild(std::vector<std::string> args, const std::vector<std::string>& env,
         const TSpawnOptions& options)
      : name_(CommandLine(args)), deadline_(DeadlineIn(options.SafetyNetMs)) {
    if (auto spawned = SpawnPiped(std::move(args), EnvironmentWith(env), options)) {
      pid_ = spawned->Pid;
      out_ = spawned->Out;
    }
  }
  TChild(std::vector<std::string> args, const std::vector<std::string>& env, bool mergeStderr)
      : TChild(std::move(args), env, MergedIf(mergeStderr)) {}
  ~TChild() {
    // Never throws: a child that ignores the stop is killed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (!ReapBy(pid_, DeadlineIn(kStopGraceMs))) KillAndReap(pid_);
    }
    if (out_ >= 0) close(out_);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return pid_ > 0; }
  // Closes our end of its output: its next write meets a pipe nobody reads.
  void CloseOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }
  // One line of output (without its end, LF or CR LF) within `safetyMs` (a safety net, not a
  // timing); nothing at the end of the output or past that time.
  std::optional<std::string> ReadLineWithin(int safetyMs) {
    std::string line;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, safetyMs) != 1) return std::nullopt;
      char c = 0;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') {
        if (line.ends_with('\r')) line.pop_back();
        return line;
      }
      line += c;
    }
  }
  // One line of output (without its end, LF or CR LF), or empty at the end of the output.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (ReadByte(c, "a line of output from") && c != '\n') line += c;
    if (c == '\n' && line.ends_with('\r')) line.pop_back();
    return line;
  }
  std::string ReadAll() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ReadSome(buffer, sizeof buffer, "the end of the output of")) > 0;)
      all.append(buffer, static_cast<size_t>(n));
    return WithLfLineEnds(all);
  }
  int Wait() { return WaitForExit(std::exchange(pid_, -1), deadline_, "the end of " + name_); }
  // Lets the child win the CPU when it wakes, where the system allows (as root): a tracker in
  // another process must answer the loader's 100 ms probe even on a loaded machine, as a real
  // device does. Without the right it stays as it is.
  void Favour() const {
    if (pid_ > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(pid_), -10);
  }
  // SIGTERM, and its end within a grace of its own.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return WaitForExit(std::exchange(pid_, -1), DeadlineIn(kStopGraceMs),
                       "the end of " + name_ + " after SIGTERM");
  }

 private:
  static constexpr int kStopGraceMs = 60000;

  static std::string CommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
      if (!line.empty()) line += ' ';
      line += line.empty() ? a.substr(a.find_last_of('/') + 1) : a;
    }
    return "`" + line + "`";
  }

  // Some output by the deadline: the count read (0 at its end). Past it, the child is killed.
  ssize_t ReadSome(char* buffer, size_t size, const char* what) {
    if (out_ < 0) return 0;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, MsUntil(deadline_)) != 1) {
      if (pid_ > 0) KillAndReap(pid_);
      pid_ = -1;
      throw TSafetyNetExpired(std::string(what) + " " + name_);
    }
    return read(out_, buffer, size);
  }
  bool ReadByte(char& c, const char* what) { return ReadSome(&c, 1, what) == 1; }

  std::string name_;
  TDeadline deadline_;
  pid_t pid_ = -1;
  int out_ = -1;
};

inline TRunResult RunProgram(std::vector<std::string> args, const std::vector<std::string>& env) {
  TChild child(std::move(args), env, true);
  TRunResult result;
  if (!child.Started()) return result;
  result.Output = child.ReadAll();
  result.ExitCode = child.Wait();
  return result;
}

}  // namespace vlfw::test
