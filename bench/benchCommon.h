#ifndef benchCommon_h
#define benchCommon_h

// What the benchmark programs share: the way they give up, the uniform
// numbers of their synthetic samples, and the reading of a data header by
// the plain estimators.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace benchcommon {

// Writes `what` on the standard error and ends the program with status 1.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// A uniform number in (0, 1) from the top 53 bits of the engine's next
// number.
inline double unitUniform(std::mt19937_64& engine) {
  return (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0;
}

// The column names of a header line, split at blanks.
inline std::vector<std::string> headerNames(const std::string& line) {
  std::istringstream header(line);
  std::vector<std::string> names;
  for (std::string w; header >> w;) names.push_back(w);
  return names;
}

// The position of the column `name`, -1 when the header has none.
inline int columnOf(const std::vector<std::string>& names,
                    const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace benchcommon

#endif
