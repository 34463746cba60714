// The threads that the process can start, measured before a generated
// estimator of that many threads is written: the limits that the system
// sets, then an actual start of the threads, all waiting together as the
// passes of the estimator keep them.

#include "qelThreadCapacity.h"

#include <pthread.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The first number of a file such as /proc/sys/kernel/threads-max; 0 when
// the file is missing or holds no number ("max" for a cgroup without a
// limit).
long numberInFile(const std::string& name) {
  std::ifstream in(name.c_str());
  long value = 0;
  if (!(in >> value) || value < 0) return 0;
  return value;
}

// The pids.max of the process's control group, version 2 ("0::<path>") or
// version 1 ("<n>:pids:<path>"); 0 when there is none.
long cgroupPidsLimit() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const std::string::size_type first = line.find(':');
    const std::string::size_type second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    std::string file;
    if (controllers.empty()) {
      file = "/sys/fs/cgroup" + path + "/pids.max";
    } else if (controllers == "pids") {
      file = "/sys/fs/cgroup/pids" + path + "/pids.max";
    } else {
      continue;
    }
    const long limit = numberInFile(file);
    if (limit > 0) return limit;
  }
  return 0;
}

// The smaller of two limits, a limit of 0 being none.
long tighter(long a, long b) {
  if (a <= 0) return b;
  if (b <= 0) return a;
  return a < b ? a : b;
}

// The threads of startTogether wait on this gate until it opens.
struct Gate {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t opened = PTHREAD_COND_INITIALIZER;
  bool open = false;
};

void* waitAtGate(void* arg) {
  Gate* gate = static_cast<Gate*>(arg);
  pthread_mutex_lock(&gate->mutex);
  while (!gate->open) pthread_cond_wait(&gate->opened, &gate->mutex);
  pthread_mutex_unlock(&gate->mutex);
  return nullptr;
}

}  // namespace

long qelThreadCapacity::systemLimit() {
  long limit = numberInFile("/proc/sys/kernel/threads-max");
  struct rlimit processes;
  if (getrlimit(RLIMIT_NPROC, &processes) == 0 &&
      processes.rlim_cur != RLIM_INFINITY) {
    limit = tighter(limit, static_cast<long>(processes.rlim_cur));
  }
  return tighter(limit, cgroupPidsLimit());
}

long qelThreadCapacity::startTogether(long count) {
  Gate gate;
  std::vector<pthread_t> threads;
  threads.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (long k = 0; k < count; ++k) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, waitAtGate, &gate) != 0) break;
    threads.push_back(thread);
  }
  pthread_mutex_lock(&gate.mutex);
  gate.open = true;
  pthread_cond_broadcast(&gate.opened);
  pthread_mutex_unlock(&gate.mutex);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  return static_cast<long>(threads.size());
}
