#ifndef KESTRUM_TEST_GENERATED_ESTIMATOR_RUNS_H
#define KESTRUM_TEST_GENERATED_ESTIMATOR_RUNS_H

// One case run everywhere: by kestrum under each optimiser, then by the
// estimator that it writes at each thread count under each optimiser, each
// run in a folder of its own (a second run in one folder would write its
// report under another name), so that the tests compare the verdicts and
// figures of every program at one point.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reportReader.h"
#include "testSupport.h"

namespace generatedruns {

// The parameters of a run under `optimiser` at `threads` threads, with
// the digits that the comparisons read.
inline std::string settings(const char* optimiser, int threads) {
  return std::string("[GEV]\ngevAlgo = \"") + optimiser +
         "\"\ngevNumberOfThreads = " + std::to_string(threads) +
         "\ngevSignificantDigitsParameters = 15\n"
         "gevDecimalDigitsStats = 12\n";
}

// Under the sanitizers one count, the one that splits the sample.
inline std::vector<int> threadCounts() {
  return kestrumtest::sanitizedBuild ? std::vector<int>{4}
                                     : std::vector<int>{1, 2, 4};
}

// A model and its data, run as <name>.mod, <name>.dat and <name>.par.
struct Case {
  std::string name;
  std::string model;
  std::string data;
};

// The folder `dir`, made the current one, with the case's files and the
// parameters.
inline void prepare(const std::filesystem::path& dir, const Case& c,
                    const std::string& par) {
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  kestrumtest::writeFile(c.name + ".mod", c.model);
  kestrumtest::writeFile(c.name + ".dat", c.data);
  kestrumtest::writeFile(c.name + ".par", par);
}

// kestrum on the case in the current folder, its screen in run.out.
inline std::string kestrumCommand(const Case& c) {
  return std::string("\"") + KESTRUM_PROGRAM + "\" " + c.name + " " + c.name +
         ".dat > run.out 2>&1";
}

// kestrum under each optimiser, then the estimator written (under
// `writtenUnder`) at each thread count (`threads`, threadCounts() when
// empty) and run under each optimiser; `finished` reads a run in its
// folder, given its exit status and name.
inline void runEverywhere(
    const std::filesystem::path& top, const Case& c,
    const std::vector<const char*>& optimisers, const char* writtenUnder,
    const std::function<void(int, const std::string&)>& finished,
    const std::vector<int>& threads = {}) {
  for (const char* optimiser : optimisers) {
    SCOPED_TRACE(optimiser);
    prepare(top / (std::string("kestrum-") + optimiser), c,
            settings(optimiser, 1));
    finished(kestrumtest::runCommand(kestrumCommand(c)),
             std::string("kestrum ") + optimiser);
  }
  for (const int count : threads.empty() ? threadCounts() : threads) {
    SCOPED_TRACE(std::to_string(count) + " threads");
    const std::filesystem::path built =
        top / ("estimator" + std::to_string(count));
    prepare(built, c, settings(writtenUnder, count));
    kestrumtest::writeGeneratedSource(c.name, c.name + ".dat");
    ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
        c.name + ".cc", "estimator", "-pthread", "compile.log", true))
        << kestrumtest::readFile("compile.log");
    for (const char* optimiser : optimisers) {
      SCOPED_TRACE(optimiser);
      prepare(built / optimiser, c, settings(optimiser, count));
      finished(kestrumtest::runCommand("../estimator " + c.name + " " +
                                       c.name + ".dat > run.out 2>&1"),
               "estimator at " + std::to_string(count) + " threads " +
                   optimiser);
    }
  }
  std::filesystem::current_path(top);
}

}  // namespace generatedruns

#endif
