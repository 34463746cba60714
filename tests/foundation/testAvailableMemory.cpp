// The memory available to a run: never more than the kernel says is
// available, and no more than a limit on the address space leaves.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "qelAvailableMemory.h"

namespace {

// MemAvailable of /proc/meminfo in bytes, -1 without it.
double memAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kb = 0.0;
  std::string unit;
  while (meminfo >> key >> kb >> unit) {
    if (key == "MemAvailable:") return kb * 1024.0;
  }
  return -1.0;
}

// In a child: with 100 MB of address space left, the memory available is
// at most that. Ends with status 0 when it is.
void availableUnderALimit() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const double inUse =
      static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(inUse) + (100UL << 20);
  setrlimit(RLIMIT_AS, &limit);
  const double available = qelAvailableMemory();
  std::_Exit(available > 0.0 && available <= 100.0 * (1 << 20) ? 0 : 1);
}

}  // namespace

TEST(AvailableMemory, NoMoreThanTheKernelSays) {
  const double kernel = memAvailable();
  if (kernel < 0.0) GTEST_SKIP() << "no MemAvailable here";
  const double available = qelAvailableMemory();
  EXPECT_GT(available, 0.0);
  // The kernel's figure moves with the other processes of the machine.
  EXPECT_LE(available, 1.1 * kernel);
}

TEST(AvailableMemory, NoMoreThanALimitOnTheAddressSpaceLeaves) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need the whole address space";
#endif
  EXPECT_EXIT(availableUnderALimit(), testing::ExitedWithCode(0), "");
}
