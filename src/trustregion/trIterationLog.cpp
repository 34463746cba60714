// Fixed-width fields of the simple-bounds iteration log.
#include "trIterationLog.h"

#include <cstdio>
#include <string>

namespace {

// printf-style formatting of one number into the stream.
template <class T>
void put(std::ostream& os, const char* format, T value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  os << buffer;
}

}  // namespace

const char* trIterationLog::header() {
  return "    gmax Iter   radius        f(x)     Status       rhok nFree";
}

void trIterationLog::writeHead(std::ostream& os, qelReal gmax,
                               unsigned long iter, qelReal radius,
                               qelReal value) {
  put(os, "%+.2e ", gmax);
  put(os, "%4lu ", iter);
  put(os, "%.2e ", radius);
  put(os, "%+.7e ", value);
}

void trIterationLog::writeStatus(std::ostream& os, const qelString& name) {
  const std::size_t width = 12;
  if (name.size() < width) {
    os << std::string(width - name.size(), '*');
  }
  os << name << ' ';
}

void trIterationLog::writeRatio(std::ostream& os, qelReal rhok,
                                unsigned long nFree) {
  put(os, "%+.2e ", rhok);
  put(os, "%lu ", nFree);
}
