// Runs a command through the shell and keeps what it wrote to standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace shell_command {

struct Result {
    int status = -1;  // the exit status; -1 when the command did not exit normally
    std::string output;
};

inline Result run(const std::string& command) {
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace shell_command
