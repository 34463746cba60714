// The text helpers that the writers of qelLinearLogitCode share (its
// layout and item in qelLinearLogitCode.cpp, the work arrays, the sweeps of
// a draw and the derivatives in the qelLinearLogitCode*.cpp beside it).
#ifndef qelLinearLogitCodeText_h
#define qelLinearLogitCodeText_h

#include <string>
#include <vector>

namespace qelLinearLogitText {

inline std::string str(unsigned long n) { return std::to_string(n); }

// The sum of `summands`, four a line after the first, or `empty`.
inline std::string sumText(const std::vector<std::string>& summands,
                           const std::string& empty,
                           const std::string& indent) {
  if (summands.empty()) return empty;
  std::string text;
  for (std::size_t n = 0; n < summands.size(); ++n) {
    if (n > 0) text += (n % 4 == 0) ? "\n" + indent + "+ " : " + ";
    text += summands[n];
  }
  return text;
}

}  // namespace qelLinearLogitText

#endif
