#ifndef KESTRUM_VARIANCE_STEP_PASSES_H
#define KESTRUM_VARIANCE_STEP_PASSES_H

// The passes over the sample of the variance-covariance step, read from
// the lines of a run's screen or debug log (gevScreenPrintLevel or
// gevLogFilePrintLevel 3), where each objective names its passes, so that
// the tests compare what the readings of flat directions cost, in kestrum
// and in the generated estimator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrumtest {

// The kinds of passes: a value, a value and gradient alone (no matrix),
// a value and gradient with the matrices of the pass, and a gradient alone
// that fills the factor of the items' scores (and takes the scores along
// the directions to be read).
const char* const valuePass = "value";
const char* const gradientAlonePass = "value and gradient alone";
const char* const withMatricesPass = "value and gradient";
const char* const scoresFactorPass =
    "value and gradient alone, with the scores' factor";
// The factor's pass that takes the scores along the one direction that
// the readings will read too.
const char* const scoresFactorAlongOnePass =
    "value and gradient alone, with scores along 1 direction, with the "
    "scores' factor";

// The passes of the step in their order, and what the readings say they
// took: "The singular value ...: <verdict>, ..., N values and M gradients"
// for each direction read.
struct VarianceStepPasses {
  std::vector<std::string> kinds;
  unsigned long readValues = 0;
  unsigned long readGradients = 0;
  unsigned long directions = 0;

  long count(const std::string& kind) const {
    return std::count(kinds.begin(), kinds.end(), kind);
  }
};

// The passes between "Compute variance-covariance matrix" and "Run time
// for var/covar computation".
inline VarianceStepPasses varianceStepPasses(
    const std::vector<std::string>& lines) {
  VarianceStepPasses p;
  auto first = [&lines](const std::string& fragment) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(fragment) != std::string::npos) return long(i);
    }
    return -1L;
  };
  const long begin = first("Compute variance-covariance matrix");
  const long end = first("Run time for var/covar computation");
  EXPECT_LT(begin, end);
  if (begin < 0 || end < begin) return p;
  const std::string marker = "Pass over the sample: ";
  for (long i = begin; i < end; ++i) {
    const std::string& line = lines[i];
    const std::string::size_type at = line.find(marker);
    if (at != std::string::npos) {
      std::string kind = line.substr(at + marker.size());
      while (!kind.empty() &&
             std::isspace(static_cast<unsigned char>(kind.back()))) {
        kind.pop_back();
      }
      p.kinds.push_back(kind);
      continue;
    }
    const std::string::size_type values = line.find(" values and ");
    if (line.find("The singular value ") != std::string::npos &&
        values != std::string::npos &&
        line.find(" gradients") != std::string::npos) {
      const std::string::size_type start = line.rfind(", ", values);
      p.readValues += std::strtoul(line.c_str() + start + 2, nullptr, 10);
      p.readGradients += std::strtoul(line.c_str() + values + 12, nullptr, 10);
      ++p.directions;
    }
  }
  return p;
}

// The lengths of the runs of consecutive passes of a kind.
inline std::vector<unsigned long> runsOf(const VarianceStepPasses& p,
                                         const std::string& kind) {
  std::vector<unsigned long> runs;
  unsigned long length = 0;
  for (const std::string& k : p.kinds) {
    if (k == kind) {
      ++length;
    } else if (length > 0) {
      runs.push_back(length);
      length = 0;
    }
  }
  if (length > 0) runs.push_back(length);
  return runs;
}

}  // namespace kestrumtest

#endif
