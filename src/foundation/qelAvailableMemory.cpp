// The memory that a run may still take, as the system tells it.

#include "qelAvailableMemory.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Bytes of address space the process already uses.
qelReal addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  long pageSize = sysconf(_SC_PAGE_SIZE);
  if (statm >> pages && pageSize > 0) {
    return static_cast<qelReal>(pages) * static_cast<qelReal>(pageSize);
  }
  return 0.0;
}

// The first number in a file (a size in bytes, or in kB for meminfo's
// lines); false when there is none.
bool numberIn(const std::string& fileName, qelReal& value) {
  std::ifstream in(fileName.c_str());
  return static_cast<bool>(in >> value);
}

// Bytes that the control groups of the process still leave it: for each
// group from the process's own up to the root, its limit less its use
// (version 2: memory.max and memory.current; version 1: memory's
// limit_in_bytes and usage_in_bytes). The largest double when none limits.
qelReal controlGroupRoom() {
  qelReal room = std::numeric_limits<qelReal>::max();
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // "id:controllers:path"
    const std::string::size_type first = line.find(':');
    const std::string::size_type second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    std::string base, limitFile, usageFile;
    if (controllers.empty()) {
      base = "/sys/fs/cgroup";
      limitFile = "/memory.max";
      usageFile = "/memory.current";
    } else if (("," + controllers + ",").find(",memory,") !=
               std::string::npos) {
      base = "/sys/fs/cgroup/memory";
      limitFile = "/memory.limit_in_bytes";
      usageFile = "/memory.usage_in_bytes";
    } else {
      continue;
    }
    for (;;) {
      qelReal limit = 0.0;
      qelReal usage = 0.0;
      // "max" (no limit) reads as no number; version 1 writes a huge one.
      if (numberIn(base + path + limitFile, limit) && limit < 4.0e18 &&
          numberIn(base + path + usageFile, usage)) {
        room = std::min(room, std::max(0.0, limit - usage));
      }
      if (path.empty() || path == "/") break;
      const std::string::size_type slash = path.rfind('/');
      path = (slash == std::string::npos || slash == 0) ? std::string()
                                                         : path.substr(0, slash);
    }
  }
  return room;
}

}  // namespace

qelReal qelAvailableMemory() {
  qelReal limit = std::numeric_limits<qelReal>::max();
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  qelReal kb = 0.0;
  bool found = false;
  while (meminfo >> key >> kb) {
    if (key == "MemAvailable:") {
      limit = kb * 1024.0;
      found = true;
      break;
    }
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGE_SIZE);
  if (!found && pages > 0 && pageSize > 0) {
    limit = static_cast<qelReal>(pages) * static_cast<qelReal>(pageSize);
  }
  limit = std::min(limit, controlGroupRoom());
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit r;
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
      qelReal left = static_cast<qelReal>(r.rlim_cur) - addressSpaceInUse();
      if (left < limit) {
        limit = (left > 0.0) ? left : 0.0;
      }
    }
  }
  return limit;
}

