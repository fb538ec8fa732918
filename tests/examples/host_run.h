// Runs the example host as a user runs it, from a shell.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <string_view>

struct outcome {
  int exit_code = -1;
  std::string output;     // standard output and standard error together
  std::string last_line;  // of the output

  size_t count(std::string_view text) const {
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
  }
};

// A shell line, in which the host is MESH.
inline outcome run_shell(const std::string& line) {
  outcome result;
  std::string command = line;
  for (size_t at = command.find("MESH"); at != std::string::npos; at = command.find("MESH", at))
    command.replace(at, 4, "'" MESH_PROGRAM "'");
  std::FILE* output = popen(("{ " + command + "; } 2>&1").c_str(), "r");
  if (!output) return result;
  for (char line[4096]; std::fgets(line, sizeof line, output);) {
    result.output += line;
    result.last_line = line;
  }
  if (const int status = pclose(output); WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

inline outcome run_host(const std::string& arguments) { return run_shell("MESH " + arguments); }
