#ifndef KESTRUM_TEST_REPORT_READER_H
#define KESTRUM_TEST_REPORT_READER_H

// What the console program's tests read back from a run: the exit status
// of a shell command, the final log-likelihood and parameter rows of a
// ".rep" report, the passes that its log names, and the source that
// code-generation mode writes.

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qelKestrumScripting.h"
#include "testSupport.h"

namespace kestrumtest {

// The exit status of a shell command, -1 when it did not exit.
inline int runCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the report says of one parameter: its value and, when estimated,
// its robust standard error.
struct Reported {
  double value = NAN;
  double stdErr = NAN;
  double robustStdErr = NAN;
  bool fixed = false;
};

struct Report {
  double finalLogLikelihood = NAN;
  std::map<std::string, Reported> parameters;
};

inline bool isNumber(const std::string& token, double* value) {
  char* end = nullptr;
  *value = std::strtod(token.c_str(), &end);
  return !token.empty() && *end == '\0';
}

// Reads the ".rep" report: the final log-likelihood and the rows of the
// parameter tables (name, value, standard error, t-test, p-value, robust
// standard error, ...; the columns of warning marks hold no number) of the
// parameters `names`. The first table that names a parameter is its table
// of estimates.
inline Report readReport(const std::string& file,
                         const std::set<std::string>& names) {
  Report r;
  std::istringstream in(readFile(file));
  for (std::string line; std::getline(in, line);) {
    const std::string label = "Final log-likelihood: ";
    const std::size_t at = line.find(label);
    if (at != std::string::npos) {
      r.finalLogLikelihood = std::atof(line.c_str() + at + label.size());
      continue;
    }
    std::istringstream row(line);
    std::string name;
    row >> name;
    if (names.count(name) == 0) continue;
    Reported p;
    std::vector<double> numbers;
    for (std::string token; row >> token;) {
      double v = 0.0;
      if (token == "--fixed--") p.fixed = true;
      if (isNumber(token, &v)) numbers.push_back(v);
    }
    if (!numbers.empty()) p.value = numbers[0];
    if (numbers.size() >= 2) p.stdErr = numbers[1];
    if (numbers.size() >= 5) p.robustStdErr = numbers[4];
    r.parameters.emplace(name, p);
  }
  return r;
}

// The passes over the sample that a run's debug log names
// (gevLogFilePrintLevel = 3), in their order: "value" or "value and
// gradient" each.
inline std::vector<std::string> passesInLog(const std::string& file) {
  const std::string marker = "Pass over the sample: ";
  std::vector<std::string> passes;
  std::istringstream in(readFile(file));
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(marker);
    if (at != std::string::npos) {
      passes.push_back(line.substr(at + marker.size()));
    }
  }
  return passes;
}

// Code-generation mode in this process: the scripting object writes
// "<model>.cc" from the model and the header of the data file.
inline void writeGeneratedSource(const std::string& model,
                                 const std::string& data) {
  qelKestrumScripting scripting;
  scripting.fastKestrum(NULL);
  std::string program = "writer", name = model, file = data;
  char* argv[] = {&program[0], &name[0], &file[0]};
  scripting.estimate(3, argv);
}

}  // namespace kestrumtest

#endif
