// The point that the run driver reports, whatever optimiser ran: a
// scripted optimiser ends where each case says, normally or on a failure
// code, and the driver reports the start wherever that end lies below it,
// measured as any final point.

#include <array>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "driver_scriptedOptimiser.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"

using drivertest::DriverTest;

namespace {

// examples/logit's estimates as its .res writes them.
const char* const names[] = {"ASC_BUS", "ASC_TRAIN", "B_COST", "B_TIME"};
typedef std::array<double, 4> Point;
const Point maximum = {-0.539202, 0.34301183, -0.59818107, -0.039723195};

// The log-likelihood of examples/logit at the point, from its data.
double logLikelihood(const Point& b) {
  std::istringstream data(drivertest::example("logit.dat"));
  std::string header;
  std::getline(data, header);
  double id, choice, t[3], c[3];
  double sum = 0.0;
  while (data >> id >> choice >> t[0] >> t[1] >> t[2] >> c[0] >> c[1] >>
         c[2]) {
    const double v[3] = {b[3] * t[0] + b[2] * c[0],
                         b[0] + b[3] * t[1] + b[2] * c[1],
                         b[1] + b[3] * t[2] + b[2] * c[2]};
    sum += v[static_cast<int>(choice) - 1] -
           std::log(std::exp(v[0]) + std::exp(v[1]) + std::exp(v[2]));
  }
  return sum;
}

std::string fixed3(double value) {
  std::ostringstream str;
  str << std::fixed << std::setprecision(3) << value;
  return str.str();
}

class BestPointRuns : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  // examples/logit from `start` (written into the model file), under the
  // scripted optimiser that ends at `end`.
  void run(qelKestrum& k, const std::string& name, const Point& start,
           const Point& end, bool fails) {
    std::string model = drivertest::example("logit.mod");
    for (int i = 0; i < 4; ++i) {
      const std::string from = std::string(names[i]) + " ";
      const size_t at = model.find("\n" + from);
      ASSERT_NE(std::string::npos, at) << names[i];
      const size_t zero = model.find('0', at + 1 + from.size());
      std::ostringstream value;
      value.precision(9);
      value << start[i];
      model.replace(zero, 1, value.str());
    }
    kestrumtest::writeFile(name + ".mod", model);
    kestrumtest::writeFile(name + ".par", "[GEV]\ngevScreenPrintLevel = 1\n");
    kestrumtest::writeFile("logit.dat", drivertest::example("logit.dat"));
    qelFileNames::the()->setModelName(name);
    qelFileNames::the()->addSamFile("logit.dat");
    k.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    trVector x(4, 0.0);
    for (int i = 0; i < 4; ++i) x[index(names[i])] = end[i];
    drivertest::estimateWithScriptedEnd(k, x, fails, err);
  }
  unsigned long index(const char* name) { return drivertest::indexOf(name); }
  double estimate(const char* name) { return drivertest::estimateOf(name); }
};

// Each end below the start reports the start: its estimates, its
// log-likelihood, and its measure. From the maximum its standard errors
// are those of a run that ends there; from 0, where the log-likelihood is
// 3000 ln(1/3) (three alternatives in every row), the start is no maximum,
// which the reports and the warning say. An end on a failure code below a
// start that is a maximum keeps the reports; below one that is not, the
// failure is the run's error. An end above the start is reported as it
// is.
TEST_F(BestPointRuns, AnEndBelowTheStartReportsTheStart) {
  const Point zero = {0.0, 0.0, 0.0, 0.0};
  Point belowMaximum = maximum;
  belowMaximum[0] -= 0.5;
  const Point belowZero = {-3.0, 0.0, 0.0, 0.0};
  const struct {
    const char* name;
    const Point* start;
    const Point* end;
    bool fails;
    bool reported;
    bool maximum;
  } cases[] = {
      {"fromMaximum", &maximum, &belowMaximum, false, true, true},
      {"fromZero", &zero, &belowZero, false, true, false},
      {"failedFromMaximum", &maximum, &belowMaximum, true, true, true},
      {"failedFromZero", &zero, &belowZero, true, false, false},
      {"above", &zero, &maximum, false, true, true},
  };
  ASSERT_NEAR(3000.0 * std::log(1.0 / 3.0), logLikelihood(zero), 1e-9);
  std::vector<double> errors;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    run(k, c.name, *c.start, *c.end, c.fails);
    if (HasFatalFailure()) return;
    const std::string rep = std::string(c.name) + ".rep";
    if (!c.reported) {
      ASSERT_NE(nullptr, err);
      EXPECT_NE(std::string::npos,
                err->describe().find("The scripted optimiser failed"));
      EXPECT_FALSE(kestrumtest::fileExists(rep));
      delete err;
      err = NULL;
      continue;
    }
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    const double initial = logLikelihood(*c.start);
    const double final = logLikelihood(*c.end);
    const bool start = final < initial;
    EXPECT_NEAR(initial, r.initLoglikelihood, 1e-8);
    EXPECT_NEAR(start ? initial : final, r.loglikelihood, 1e-8);
    const Point& reported = start ? *c.start : *c.end;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(reported[i], estimate(names[i]), 1e-7) << names[i];
    }
    EXPECT_EQ(!c.maximum, static_cast<bool>(r.isNotMaximum));
    const std::string words = std::string(c.fails ? "Scripted failure"
                                                   : "Scripted end") +
                              (start ? ". It ended at a log-likelihood of " +
                                           fixed3(final) + ", " +
                                           fixed3(initial - final) +
                                           " below that of its starting "
                                           "point, " +
                                           fixed3(initial) +
                                           ": the reports give the starting "
                                           "point, the best point it met"
                                     : "");
    EXPECT_EQ(0u, r.diagnostic.find(words)) << r.diagnostic;
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(rep).find(r.reportedDiagnostic()));
    EXPECT_EQ(start ? 1 : 0,
              screen.count("the reports give the starting point, whose "
                           "values are those of the model file " +
                           std::string(c.name) + ".mod, the best point that "
                           "the run met"));
    EXPECT_EQ(c.maximum ? 0 : 1,
              screen.count("at a point that is not a maximum"));
    if (c.fails) {
      EXPECT_EQ(0u, r.diagnostic.find(words + ". The point meets the "
                                              "constraints and is a "
                                              "maximum: its gradient is "))
          << r.diagnostic;
      // Said once, with the optimiser's words, as a warning.
      EXPECT_EQ(1, screen.count("Scripted ended on a failure (\""));
      EXPECT_EQ(1, screen.count("\") below its starting point, which meets "
                                "the constraints and is a maximum"));
      EXPECT_EQ(1, screen.count("The scripted optimiser failed"));
      EXPECT_EQ(0, screen.count("Error: The scripted optimiser failed"));
    }
    if (!c.maximum) {
      EXPECT_GT(r.optimalityMeasure, 0.1);
      continue;
    }
    // The standard errors at the maximum, whichever point the optimiser
    // ended at.
    ASSERT_TRUE(r.isVarCovarAvailable);
    for (int i = 0; i < 4; ++i) {
      const unsigned long j = index(names[i]);
      const double se = std::sqrt(r.varCovar->rowPtr[j][j]);
      if (errors.size() < 4) {
        errors.push_back(se);
      } else {
        EXPECT_NEAR(errors[i], se, 1e-4 * errors[i]) << names[i];
      }
    }
  }
  EXPECT_EQ(4u, errors.size());
}

}  // namespace
