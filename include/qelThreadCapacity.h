#ifndef qelThreadCapacity_h
#define qelThreadCapacity_h

/**
 * How many threads this process can start at once, for the writer of the
 * generated estimator, whose source starts a fixed number of POSIX threads
 * (with the default attributes) on every pass.
 */
class qelThreadCapacity {
 public:
  /// The most threads that the system lets the process have: the smallest
  /// of the kernel's threads-max, the user's process limit (RLIMIT_NPROC)
  /// and the pids.max of the process's control group, where each is set;
  /// 0 when none is.
  static long systemLimit();

  /// Starts `count` threads with the default attributes, each waiting
  /// until the last one has started, then releases and joins them: the
  /// number that could be started (`count` when all could).
  static long startTogether(long count);
};

#endif
