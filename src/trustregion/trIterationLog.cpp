// Fixed-width fields of the simple-bounds iteration log.
#include "trIterationLog.h"

#include <cstdio>
#include <string>

namespace {

// printf-style formatting of one number into the stream.
template <class T>
void put(std::ostream& os, const char* format, T value) {
  // snprintf cuts a longer text to 63 characters and ends it with a null. As the format passes
  // through a template, its conversion must match T, such as %lu for unsigned long. The number is
  // already text when it reaches the stream, so the stream's precision and notation do not affect
  // it.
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
  // The sign is always printed: 0.00123 gives "+1.23e-03 ".
  put(os, "%+.2e ", gmax);
  writeIteration(os, iter, radius, value);
}

void trIterationLog::writeIteration(std::ostream& os, unsigned long iter,
                                    qelReal radius, qelReal value) {
  put(os, "%4lu ", iter);
  put(os, "%.2e ", radius);
  put(os, "%+.7e ", value);
}

namespace {

void writePaddedStatus(std::ostream& os, const qelString& name,
                       std::size_t width) {
  // The test also keeps the unsigned subtraction from wrapping. With width 8, "Valid" becomes
  // "***Valid "; a name of 8 characters or more is written whole.
  if (name.size() < width) {
    os << std::string(width - name.size(), '*');
  }
  os << name << ' ';
}

}  // namespace

void trIterationLog::writeStatus(std::ostream& os, const qelString& name) {
  writePaddedStatus(os, name, 12);
}

const char* trIterationLog::drawsHeader() {
  return "Draws            gmax ratio Iter   radius        f(x)     Status    "
         "       rhok nFree";
}

void trIterationLog::writeDraws(std::ostream& os, unsigned long algoDraws,
                                unsigned long userDraws, qelReal gmax,
                                unsigned int ratioPercent) {
  // Widths are minimums: 500 and 1000 give "  500/ 1000 ", and a number above 99999 widens the
  // field.
  put(os, "%5lu/", algoDraws);
  put(os, "%5lu ", userDraws);
  put(os, "%+.2e ", gmax);
  put(os, "%4u%% ", ratioPercent);
}

void trIterationLog::writeShortStatus(std::ostream& os,
                                      const qelString& name) {
  writePaddedStatus(os, name, 8);
}

// Like the other writers, this adds no newline, so the caller ends the line.
void trIterationLog::writeRatio(std::ostream& os, qelReal rhok,
                                unsigned long nFree) {
  put(os, "%+.2e ", rhok);
  put(os, "%lu ", nFree);
}
