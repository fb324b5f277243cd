/*
 * Starts a program with fork and execv, its stdout and stderr led into two pipes and its stdin
 * taken from /dev/null. The parent reads both pipes to their end, then waits for the child and
 * turns the wait status into an exit code. SetChildEnvironment changes this process's own
 * environment, which execv hands on to the program.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/utf8.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace {

std::string Native(const std::u16string& path) {
    std::string out = Narrow(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Reads both pipes until they close, so that neither can fill up and block the child.
void Drain(int outFd, int errFd, ProgramResult& result) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char chunk[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe can report POLLHUP without POLLIN; it is read all the same, so that
            // the 0 from read marks its end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.output : result.errors).append(chunk, static_cast<size_t>(n));
            }
        }
    }
}

}  // namespace

void SetChildEnvironment(const char* name, const std::string& value) {
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
}

ProgramResult RunProgram(const std::u16string& program, const std::vector<std::u16string>& args,
                         const std::u16string& folder) {
    ProgramResult result;
    std::string exe = Native(program), dir = Native(folder);
    // argv points into these strings, so all of them are stored before the first pointer is taken:
    // a vector that grows moves its strings.
    std::vector<std::string> argStore;
    argStore.push_back(exe);
    for (const auto& a : args) argStore.push_back(Utf16ToUtf8(a.c_str()));
    std::vector<char*> argv;
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // While this process still held a write end, read would not report the end of the pipe and
    // Drain would not return.
    close(out[1]);
    close(err[1]);
    Drain(out[0], err[0], result);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status; it gets 128 plus the signal's number, so
    // signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
#endif
