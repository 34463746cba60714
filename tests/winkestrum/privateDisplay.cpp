// Every process of the window tests gets a display of its own: an Xvfb
// server started before the first test, on a display number that the
// server picks itself among the free ones, and stopped after the last
// test. All the tests' windows open at the same place of the screen: on
// one shared display the windows of the tests that run side by side cover
// each other, and a covered window reads back as black.
//
// Without Xvfb the tests use the display they are given (DISPLAY), one
// test process at a time through a lock on the display's name, and skip
// themselves when there is none.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!startServer()) {
      lockSharedDisplay();
    }
  }

  void TearDown() override {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, NULL, 0);
      server = -1;
    }
  }

 private:
  // Starts Xvfb and points DISPLAY at it once it accepts connections.
  // The server's messages go to "xvfb.log" in the process's scratch
  // directory, which is kept when a test fails.
  bool startServer() {
    int ready[2];
    if (pipe(ready) != 0) {
      return false;
    }
    const std::string readyFd = std::to_string(ready[1]);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // The server ends with the test process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) {
        _exit(1);
      }
      close(ready[0]);
      const int log = open("xvfb.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", readyFd.c_str(), "-screen", "0",
             "1280x1024x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(NULL));
      _exit(127);
    }
    close(ready[1]);
    if (pid < 0) {
      close(ready[0]);
      return false;
    }
    // The server writes its display number and a line break when it is
    // ready; it closes the pipe without a number when it cannot start.
    std::string number;
    pollfd wait = {ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 30000) > 0 && read(ready[0], &c, 1) == 1 &&
           c != '\n') {
      number += c;
    }
    close(ready[0]);
    if (number.empty() || c != '\n') {
      kill(pid, SIGTERM);
      waitpid(pid, NULL, 0);
      return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    server = pid;
    return true;
  }

  // Waits until no other test process holds the given display, and holds
  // it until this process ends.
  void lockSharedDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == NULL || *display == '\0') {
      return;
    }
    std::string name = display;
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("kestrum-window-tests-" + name + ".lock"))
            .string();
    std::fprintf(stderr,
                 "Xvfb could not be started: the window tests use the "
                 "display %s, one test process at a time\n",
                 display);
    const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0) {
      flock(lock, LOCK_EX);
    }
  }

  pid_t server = -1;
};

const ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

}  // namespace
