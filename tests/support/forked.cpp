/*
 * Forks, runs the body in the child, and carries its outcome back to the waiting parent as an exit
 * code.
 */
#include "support/forked.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include <gtest/gtest.h>

namespace orvel::test {

int runForked(const std::function<bool()>& enter, const std::function<void()>& body, const char* name) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!enter()) ::_exit(kChildRefused);
        int code = 0;
        try {
            body();
            code = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: body threw: %s\n", name, e.what());
            code = 2;
        } catch (...) {
            code = 2;
        }
        // _exit does not flush stdio, so the child's messages would be lost without this.
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // A signal may interrupt the wait, which is then simply repeated.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace orvel::test
