#ifndef benchRatioReporter_h
#define benchRatioReporter_h

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Console output, and for the ratios the mean real time of each benchmark
// over all its iterations and the real time of its fastest repetition (on
// a loaded machine other work only ever adds time, so the fastest
// repetition is the least disturbed one).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      Totals& t = totals[name.substr(0, name.find('/'))];
      t.seconds += run.GetAdjustedRealTime() * run.iterations;
      t.iterations += static_cast<double>(run.iterations);
      const double perIteration = run.GetAdjustedRealTime();
      if (t.fastest < 0.0 || perIteration < t.fastest) {
        t.fastest = perIteration;
      }
    }
  }
  double meanTime(const std::string& name) {
    const Totals& t = totals[name];
    return (t.iterations > 0) ? t.seconds / t.iterations : 0.0;
  }
  /// Time per iteration of the fastest repetition; 0 when none ran.
  double fastestTime(const std::string& name) {
    const Totals& t = totals[name];
    return (t.fastest > 0.0) ? t.fastest : 0.0;
  }

 private:
  struct Totals {
    double seconds = 0.0;
    double iterations = 0.0;
    double fastest = -1.0;
  };
  std::map<std::string, Totals> totals;
};

#endif
