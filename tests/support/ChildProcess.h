#pragma once
// A program run to its end as a user would run it: its standard input from
// a file, its output and its errors into files of a folder, an environment
// of the test's choosing. For the tests that run the built program itself.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

struct ChildRun {
  int status = -1;  // the exit status, 128 + the signal, or -1 when it could not start
  std::string out, err;
};

// The test's own environment without the entries `drop` says to leave out.
template <class Drop>
std::vector<std::string> EnvironmentWithout(Drop&& drop) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!drop(std::string_view(*e))) env.emplace_back(*e);
  return env;
}

// args[0] is the program, found on PATH when it holds no "/". The files
// "stdin", "stdout" and "stderr" of `folder` are made anew.
inline ChildRun RunChild(std::vector<std::string> args, std::vector<std::string> env, const std::string& input,
                         const TempDir& folder) {
  const std::string in = folder.File("stdin"), out = folder.File("stdout"), err = folder.File("stderr");
  WriteWholeFile(in, input);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  ChildRun run;
  if (spawned != 0) return run;
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWholeFile(out);
  run.err = ReadWholeFile(err);
  return run;
}
