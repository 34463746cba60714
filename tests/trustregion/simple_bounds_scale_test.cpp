// The simple-bounds optimisers on objectives that are large against the
// width of the box: examples/logit.dat with large weights, with one very
// heavy row, and examples/logit.mod in a box of +-0.01. The optimality test
// must not pass at the start of such runs. The estimates are compared with
// an unweighted run and checked on the logit's closed form computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelSimBasedMaxLikeOptimization.h"
#include "testSupport.h"
#include "trNonLinearAlgo.h"
#include "trSimBasedSimpleBoundsAlgo.h"

namespace {

// The estimated coefficients of logit.mod, in the order of their indices
// (the store sorts them by name).
const char* const names[] = {"ASC_BUS", "ASC_TRAIN", "B_COST", "B_TIME"};
const int nBeta = 4;

std::string example(const std::string& file) {
  return kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) +
                               "/examples/" + file);
}

// logit.dat with a weight column W whose value on row r (from 0) is
// weight(r).
std::string weightedData(const std::function<std::string(int)>& weight) {
  std::istringstream in(example("logit.dat"));
  std::ostringstream out;
  std::string line;
  std::getline(in, line);
  out << line << "\tW\n";
  for (int r = 0; std::getline(in, line); ++r) {
    if (!line.empty()) out << line << "\t" << weight(r) << "\n";
  }
  return out.str();
}

// logit.mod with the weight W, and each estimated coefficient in [-b, b]
// when b is positive.
std::string model(double b) {
  std::string mod = example("logit.mod");
  mod.replace(mod.find("[Model]"), 0, "[Weight]\nW\n\n");
  if (b > 0.0) {
    for (const char* name : names) {
      const std::size_t at = mod.find(std::string("\n") + name + " ") + 1;
      const std::size_t end = mod.find('\n', at);
      std::ostringstream line;
      line << name << " 0 " << -b << " " << b << " 0";
      mod.replace(at, end - at, line.str());
    }
  }
  return mod;
}

// The rows of logit.dat.
struct Row {
  int choice;
  double time[3], cost[3];
};

std::vector<Row> rows() {
  std::istringstream in(example("logit.dat"));
  std::string line;
  std::getline(in, line);
  std::vector<Row> out;
  double id;
  Row r;
  while (in >> id >> r.choice >> r.time[0] >> r.time[1] >> r.time[2] >>
         r.cost[0] >> r.cost[1] >> r.cost[2]) {
    out.push_back(r);
  }
  return out;
}

// Weighted log-likelihood of logit.mod and its gradient at beta (order of
// `names`), from the closed form: V_j = ASC_j + B_TIME t_j + B_COST c_j,
// ASC_CAR fixed at 0. The gradient of each row is summed as
// sum_j p_j (a_chosen - a_j), which keeps its digits when p_chosen is
// close to 1.
double logLikelihood(const std::vector<Row>& sample,
                     const std::function<double(int)>& weight,
                     const double* beta, double* grad) {
  double ll = 0.0;
  for (int k = 0; k < nBeta; ++k) grad[k] = 0.0;
  for (std::size_t r = 0; r < sample.size(); ++r) {
    const Row& row = sample[r];
    // Attributes of alternative j by coefficient, in the order of `names`.
    double a[3][nBeta];
    double v[3];
    for (int j = 0; j < 3; ++j) {
      a[j][0] = (j == 1);
      a[j][1] = (j == 2);
      a[j][2] = row.cost[j];
      a[j][3] = row.time[j];
      v[j] = 0.0;
      for (int k = 0; k < nBeta; ++k) v[j] += beta[k] * a[j][k];
    }
    const int c = row.choice - 1;
    double sum = 0.0;
    double p[3];
    for (int j = 0; j < 3; ++j) sum += (p[j] = std::exp(v[j] - v[c]));
    const double w = weight(static_cast<int>(r));
    ll -= w * std::log(sum);
    for (int j = 0; j < 3; ++j) {
      p[j] /= sum;
      for (int k = 0; k < nBeta; ++k) {
        grad[k] += w * p[j] * (a[c][k] - a[j][k]);
      }
    }
  }
  return ll;
}

struct Estimate {
  std::string diagnostic;
  std::string algorithmName;
  double loglikelihood = 0.0;
  double initLoglikelihood = 0.0;
  double beta[nBeta] = {0.0, 0.0, 0.0, 0.0};
};

// One estimation of the model and data texts by the run driver with the
// optimiser `algo`; `after`, when given, is called on the driver once the
// estimation is done.
Estimate estimate(const std::string& algo, const std::string& mod,
                  const std::string& dat,
                  const std::function<void(qelKestrum&)>& after = nullptr) {
  qelKestrum::resetProcessState();
  static int runs = 0;
  const std::string name = "scale" + std::to_string(++runs);
  kestrumtest::writeFile(name + ".mod", mod);
  kestrumtest::writeFile(name + ".dat", dat);
  kestrumtest::writeFile(name + ".par", "[GEV]\ngevScreenPrintLevel = 1\n"
                                        "gevAlgo = \"" + algo + "\"\n");
  qelFileNames::the()->setModelName(name);
  qelFileNames::the()->addSamFile(name + ".dat");
  Estimate e;
  qelError* err = NULL;
  qelKestrum k;
  k.loadModelAndSample(err);
  if (err == NULL) k.estimate(NULL, err);
  EXPECT_EQ(NULL, err) << algo << ": " << err->describe();
  if (err != NULL) {
    delete err;
    return e;
  }
  e.diagnostic = k.estimationResult.diagnostic;
  e.algorithmName = k.algorithm->getName();
  e.loglikelihood = k.estimationResult.loglikelihood;
  e.initLoglikelihood = k.estimationResult.initLoglikelihood;
  const qelVariables x = qelModelSpec::the()->getEstimatedCoefficients(err);
  EXPECT_EQ(NULL, err);
  for (int i = 0; i < nBeta; ++i) {
    qelBoolean found = qelFALSE;
    const unsigned long at =
        qelModelSpec::the()->getIndexFromName(names[i], &found);
    EXPECT_TRUE(found) << names[i];
    e.beta[i] = x[at];
  }
  if (after) after(k);
  return e;
}

const char* const algorithms[] = {"KES", "KESSG", "KESMC"};

class SimpleBoundsScale : public ::testing::Test {
 protected:
  ScreenConnection connection;
};

}  // namespace

// Weights of 1000 or 1e10 on every row multiply the objective, its gradient
// and its Hessian alike: the estimates are those of the unweighted sample.
// KESMC on a model without random coefficients is the KES optimiser.
TEST_F(SimpleBoundsScale, LargeWeightsOnEveryRowGiveTheUnweightedEstimates) {
  for (const char* algo : algorithms) {
    SCOPED_TRACE(algo);
    const Estimate plain =
        estimate(algo, model(0.0), weightedData([](int) { return "1"; }));
    ASSERT_EQ("Convergence reached...", plain.diagnostic);
    EXPECT_EQ(std::string(algo) == "KESSG"
                  ? "Trust region algorithm with simple bounds for singular "
                    "problems (Orvane)"
                  : "Trust region algorithm with simple bounds (KRW2000)",
              plain.algorithmName);
    for (const char* w : {"1000", "1e10"}) {
      SCOPED_TRACE(w);
      const Estimate heavy =
          estimate(algo, model(0.0), weightedData([w](int) { return w; }));
      EXPECT_EQ("Convergence reached...", heavy.diagnostic);
      for (int i = 0; i < nBeta; ++i) {
        EXPECT_NEAR(plain.beta[i], heavy.beta[i],
                    1e-6 * std::fabs(plain.beta[i]))
            << names[i];
      }
      const double factor = std::stod(w);
      EXPECT_NEAR(factor * plain.loglikelihood, heavy.loglikelihood,
                  1e-9 * factor * std::fabs(plain.loglikelihood));
    }
  }
}

// One row of weight 1e10 among rows of weight 1: the log-likelihood falls
// by six orders of magnitude from the start, the chosen alternative of that
// row is predicted almost surely, and ASC_TRAIN ends on its upper bound.
// Every optimiser leaves the start and reaches the same stationary point of
// the box, where the closed form's gradient is small relative to the
// log-likelihood on the free coefficients and points out of the box on the
// bound.
TEST_F(SimpleBoundsScale, OneHeavyRowConvergesToTheMaximumOfThatSample) {
  const std::vector<Row> sample = rows();
  auto weight = [](int r) { return r == 0 ? 1e10 : 1.0; };
  const std::string dat =
      weightedData([](int r) { return r == 0 ? "1e10" : "1"; });
  std::vector<Estimate> runs;
  for (const char* algo : algorithms) {
    SCOPED_TRACE(algo);
    const Estimate e = estimate(algo, model(0.0), dat);
    EXPECT_EQ("Convergence reached...", e.diagnostic);
    double g[nBeta];
    const double ll = logLikelihood(sample, weight, e.beta, g);
    EXPECT_NEAR(ll, e.loglikelihood, 1e-9 * std::fabs(ll));
    EXPECT_LT(1e5 * std::fabs(e.loglikelihood), std::fabs(e.initLoglikelihood));
    for (int i = 0; i < nBeta; ++i) {
      SCOPED_TRACE(names[i]);
      if (std::fabs(e.beta[i]) < 10.0) {
        EXPECT_LT(std::fabs(g[i]) * std::max(1.0, std::fabs(e.beta[i])),
                  1e-5 * std::fabs(ll));
      } else {
        // On a bound: the log-likelihood grows out of the box.
        EXPECT_GT(g[i] * e.beta[i], 0.0);
      }
    }
    runs.push_back(e);
  }
  for (const Estimate& e : runs) {
    for (int i = 0; i < nBeta; ++i) {
      EXPECT_NEAR(runs[0].beta[i], e.beta[i], 1e-3) << names[i];
    }
    EXPECT_NEAR(runs[0].loglikelihood, e.loglikelihood,
                1e-6 * std::fabs(runs[0].loglikelihood));
  }
}

// In the box [-0.01, 0.01] the maximum is a vertex: every coefficient on a
// bound with the log-likelihood growing out of the box there.
TEST_F(SimpleBoundsScale, NarrowBoxReachesTheMaximumOnItsVertex) {
  const std::vector<Row> sample = rows();
  auto one = [](int) { return 1.0; };
  for (const char* algo : algorithms) {
    SCOPED_TRACE(algo);
    const Estimate e =
        estimate(algo, model(0.01), weightedData([](int) { return "1"; }));
    EXPECT_EQ("Convergence reached...", e.diagnostic);
    EXPECT_NEAR(-3104.165, e.loglikelihood, 1e-3);
    double g[nBeta];
    EXPECT_NEAR(logLikelihood(sample, one, e.beta, g), e.loglikelihood, 1e-9);
    for (int i = 0; i < nBeta; ++i) {
      // The model file's numbers pass through single precision.
      EXPECT_EQ(static_cast<double>(0.01f), std::fabs(e.beta[i])) << names[i];
      EXPECT_GT(g[i] * e.beta[i], 0.0) << names[i];
    }
  }
}

// The simulation-based iteration ("KESMC" on a mixture) on the same
// objectives: the draws do not change a logit, and the weighted run follows
// the unweighted one to the same point.
TEST_F(SimpleBoundsScale, SimulationBasedIterationIgnoresTheWeightsScale) {
  std::vector<trVector> solutions;
  for (const char* w : {"1", "1000"}) {
    SCOPED_TRACE(w);
    estimate("KES", model(0.0), weightedData([w](int) { return w; }),
             [&solutions](qelKestrum& k) {
               qelParameters::the()->setBTRStartDraws(10);
               qelSimBasedMaxLikeOptimization sim(k.problem, 40);
               qelError* err = NULL;
               trSimBasedSimpleBoundsAlgo kesmc(&sim, trVector(nBeta, 0.0),
                                                1.0, err);
               EXPECT_EQ("Convergence reached...", kesmc.run(err));
               EXPECT_EQ(NULL, err);
               EXPECT_LT(3u, kesmc.nbrIter());
               solutions.push_back(kesmc.getSolution(err));
             });
  }
  ASSERT_EQ(2u, solutions.size());
  ASSERT_EQ(std::size_t(nBeta), solutions[1].size());
  for (int i = 0; i < nBeta; ++i) {
    EXPECT_NEAR(solutions[0][i], solutions[1][i],
                1e-6 * std::fabs(solutions[0][i]))
        << names[i];
  }
}
