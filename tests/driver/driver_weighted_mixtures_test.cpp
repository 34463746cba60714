// The mixed and the panel examples with every weight equal: the weighted
// log-likelihood is the unweighted one times the weight, and so are its
// gradient, its Hessian and the BHHH matrix that the optimiser takes as its
// model. The run takes the iterations of weight 1 to the estimates of
// weight 1; the classical standard errors (from the Hessian or from the
// BHHH matrix) are those of weight 1 divided by the square root of the
// weight, the robust ones those of weight 1.

#include <cmath>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"

using drivertest::DriverTest;

namespace {

// What a run gives: its iterations, estimates and both standard errors by
// estimation index.
struct RunResult {
  qelString diagnostic;
  unsigned long iterations = 0;
  qelReal loglikelihood = 0.0;
  std::vector<qelReal> estimates;
  std::vector<qelReal> stdErr;
  std::vector<qelReal> robustStdErr;
};

struct WeightCase {
  const char* example;
  const char* weight;
  // The iterations of weight 1, exactly or within this many: the
  // tolerance of the conjugate gradients, min(TSFractionGradientRequired,
  // |g|^TSExpTheta) |g|, is not in proportion to the gradient, so that
  // with small weights the last steps differ.
  unsigned long iterationSlack;
  // The classical variance-covariance from the BHHH matrix.
  bool fromBhhh;
};

void PrintTo(const WeightCase& c, std::ostream* out) {
  *out << c.example << " " << c.weight;
}

// The example's data. Under the sanitizers, where the two estimations of
// the mixed example take half a minute, its first 1,000 rows: the weight
// multiplies the log-likelihood of any sample, and the runs still take
// their iterations to a maximum whose standard errors are well determined.
// The panel example, five times lighter, keeps all its rows.
std::string exampleData(const std::string& example) {
  const std::string data = drivertest::example(example + ".dat");
  return kestrumtest::sanitizedBuild && example == "mixed"
             ? kestrumtest::firstRows(data, 1000)
             : data;
}

class WeightedMixture : public DriverTest,
                        public ::testing::WithParamInterface<WeightCase> {
 protected:
  // The example with the given weight of every row ("" for none).
  RunResult estimate(const std::string& example, const std::string& weight,
                     bool fromBhhh) {
    qelKestrum::resetProcessState();
    std::string model = drivertest::example(example + ".mod");
    if (!weight.empty()) {
      model.replace(model.find("[Model]"), 0, "[Weight]\n" + weight + "\n\n");
    }
    kestrumtest::writeFile("run.mod", model);
    std::string par = drivertest::example(example + ".par");
    if (fromBhhh) {
      par.replace(par.find("[GEV]\n") + 6, 0, "gevVarCovarFromBHHH = 1\n");
    }
    kestrumtest::writeFile("run.par", par);
    kestrumtest::writeFile(example + ".dat", exampleData(example));
    qelFileNames::the()->setModelName("run");
    qelFileNames::the()->addSamFile(example + ".dat");
    qelKestrum k;
    k.loadModelAndSample(err);
    if (err == NULL) k.estimate(NULL, err);
    RunResult r;
    EXPECT_EQ(nullptr, err) << err->describe();
    if (err != NULL) return r;
    r.diagnostic = k.estimationResult.diagnostic;
    r.iterations = k.estimationResult.iterations;
    r.loglikelihood = k.estimationResult.loglikelihood;
    qelError* e = NULL;
    r.estimates = qelModelSpec::the()->getEstimatedCoefficients(e);
    EXPECT_EQ(nullptr, e);
    const qelMyMatrix* v = k.estimationResult.varCovar.get();
    const qelMyMatrix* robust = k.estimationResult.robustVarCovar.get();
    EXPECT_NE(nullptr, v);
    EXPECT_NE(nullptr, robust);
    if (v == NULL || robust == NULL) return r;
    for (unsigned long i = 0; i < r.estimates.size(); ++i) {
      r.stdErr.push_back(std::sqrt(v->rowPtr[i][i]));
      r.robustStdErr.push_back(std::sqrt(robust->rowPtr[i][i]));
    }
    return r;
  }
};

TEST_P(WeightedMixture, RunIsThatOfWeightOne) {
  const WeightCase& c = GetParam();
  const RunResult plain = estimate(c.example, "", c.fromBhhh);
  const RunResult weighted = estimate(c.example, c.weight, c.fromBhhh);
  ASSERT_EQ("Convergence reached...", plain.diagnostic);
  EXPECT_EQ("Convergence reached...", weighted.diagnostic);
  EXPECT_NEAR(double(plain.iterations), double(weighted.iterations),
              double(c.iterationSlack));
  // The weight passes through single precision, as every number of the
  // model file does.
  const double w = static_cast<float>(std::stod(c.weight));
  EXPECT_NEAR(w * plain.loglikelihood, weighted.loglikelihood,
              1e-7 * std::fabs(w * plain.loglikelihood));
  ASSERT_EQ(plain.estimates.size(), weighted.estimates.size());
  ASSERT_EQ(plain.estimates.size(), plain.stdErr.size());
  ASSERT_EQ(plain.estimates.size(), weighted.stdErr.size());
  for (std::size_t i = 0; i < plain.estimates.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(plain.estimates[i], weighted.estimates[i],
                1e-3 * plain.stdErr[i]);
    EXPECT_NEAR(plain.stdErr[i] / std::sqrt(w), weighted.stdErr[i],
                1e-3 * plain.stdErr[i] / std::sqrt(w));
    EXPECT_NEAR(plain.robustStdErr[i], weighted.robustStdErr[i],
                1e-3 * plain.robustStdErr[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, WeightedMixture,
    ::testing::Values(WeightCase{"mixed", "1000", 0, false},
                      WeightCase{"mixed", "0.001", 2, false},
                      WeightCase{"panel", "1000", 0, false},
                      WeightCase{"panel", "0.001", 2, false},
                      WeightCase{"panel", "1000", 0, true}),
    [](const ::testing::TestParamInfo<WeightCase>& i) {
      return std::string(i.param.example) +
             (std::string(i.param.weight) == "1000" ? "Heavy" : "Light") +
             (i.param.fromBhhh ? "FromBhhh" : "");
    });

}  // namespace
