#pragma once

// An X server of the test's own: Xvfb on a display number it picks itself (-displayfd), DISPLAY pointed
// at it for the test's lifetime, the server stopped at the end. Tests that need a display skip when Xvfb
// is not installed, so the suite runs anywhere and never depends on a display from outside.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace undula::testing {

class Xvfb {
public:
    // Starts the server and waits (up to 10 s) until it accepts clients; running() says whether it did.
    explicit Xvfb(const char* screen = "1280x1024x24") {
        const char* path = findXvfb();
        if (path == nullptr) return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child keeps only the write end, under a number of its own for -displayfd.
            const int out = dup(fds[1]);
            const std::string fd = std::to_string(out);
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            execl(path, path, "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        const char* old = std::getenv("DISPLAY");
        if (old != nullptr) savedDisplay_ = old;
        hadDisplay_ = old != nullptr;
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() {
        stop();
        if (hadDisplay_)
            setenv("DISPLAY", savedDisplay_.c_str(), 1);
        else if (!display_.empty())
            unsetenv("DISPLAY");
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

    static const char* findXvfb() {
        for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (access(p, X_OK) == 0) return p;
        return nullptr;
    }

private:
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string savedDisplay_;
    bool hadDisplay_ = false;
};

} // namespace undula::testing
