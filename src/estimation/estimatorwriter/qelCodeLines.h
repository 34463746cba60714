// Lines of generated C++ source, as the writers of the generated estimator
// write them: the estimator's frame (qelMinimizedFunctionCode*.cpp) and the
// likelihood's thread functions (qelLikelihoodCode.cpp).
#ifndef qelCodeLines_h
#define qelCodeLines_h

#include <ostream>
#include <string>
#include <vector>

namespace qelCodeLines {

// Each of `lines`, with its end.
inline void writeLines(std::ostream& out,
                       const std::vector<std::string>& lines) {
  for (const std::string& line : lines) out << line << std::endl;
}

}  // namespace qelCodeLines

#endif
