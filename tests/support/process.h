#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vlfw::test {

// Runs a program to its end with extra environment variables; returns its exit code and its
// standard output and error, merged.
struct TRunResult {
  int ExitCode = -1;
  std::string Output;
};

inline std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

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

// A child whose standard output is a pipe we read.
class TChild {
 public:
  TChild(std::vector<std::string> args, const std::vector<std::string>& env, bool mergeStderr) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> envStrings = EnvironmentWith(env);
    auto argv = CStrings(args);
    auto envp = CStrings(envStrings);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    out_ = pipeFds[0];
  }
  ~TChild() {
    Stop();
    if (out_ >= 0) close(out_);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }
  // One line of output (without its end), or empty at the end of the output.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  std::string ReadAll() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;)
      all.append(buffer, static_cast<size_t>(n));
    return all;
  }
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Lets the child win the CPU when it wakes, where the system allows (as root): a tracker in
  // another process must answer the loader's 100 ms probe even on a loaded machine, as a real
  // device does. Without the right it stays as it is.
  void Favour() const {
    if (pid_ > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(pid_), -10);
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait();
    }
  }

 private:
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
