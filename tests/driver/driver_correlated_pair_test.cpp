// Two times that differ by a little noise, side by side in one model,
// estimated under every optimiser that takes the model: every coefficient
// gets the standard error of an independent fit. The nested logit's
// Hessian is taken by finite differences of the gradient, whose rounding
// the flat direction of the pair lies within; read along that direction,
// its curvature is the data's.

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "testSupport.h"

namespace {

struct Figure {
  const char* name;
  double estimate;
  double standardError;
};

// The examples' model with B_Z * Z_X beside B_TIME * X in each utility,
// Z_X = X + e with e normal, drawn so that corr(X, Z_X) is `correlation`
// over the three times; the second time columns are kept in
// tests/data/correlated/, beside the rows of the example's data. The
// figures are those of an independent fit (optim, then Newton steps with
// numerical derivatives, the Hessian taken along its own eigen-directions,
// the data read in single precision): at each of its points the largest
// gradient entry is at most 6e-4, and a step of one standard error along
// any direction lowers the log-likelihood by about 0.5.
struct CorrelatedCase {
  const char* example;
  const char* times;
  double loglikelihood;
  std::vector<Figure> figures;
  /// Linear constraints: the optimisers of bounds alone refuse the model.
  bool constrained;
};

const CorrelatedCase correlatedCases[] = {
    {"nested", "nested-0.99999-times.dat", -1993.2148461961,
     {{"ASC_CAR", 0.3106885452, 0.06558594442},
      {"ASC_TRAIN", -0.3974353426, 0.05250187563},
      {"B_COST", -0.009703858838, 0.0006576822656},
      {"B_TIME", 0.04472595012, 0.06932096009},
      {"B_Z", -0.05766220438, 0.06933756561},
      {"PUBLIC", 2.203090108, 0.1717135877}},
     false},
    {"nested", "nested-0.999999-times.dat", -1993.2491908035,
     {{"ASC_CAR", 0.3089443746, 0.06554089264},
      {"ASC_TRAIN", -0.3976772788, 0.05246727171},
      {"B_COST", -0.009699854947, 0.0006577928338},
      {"B_TIME", -0.1824288776, 0.2145938847},
      {"B_Z", 0.1695064578, 0.2145906117},
      {"PUBLIC", 2.206873914, 0.1720788902}},
     false},
    {"latentclass", "latentclass-0.99999-times.dat", -2354.0266116439,
     {{"ASC_CAR", 0.1994406661, 0.07034874185},
      {"ASC_TRAIN", -0.6468087069, 0.07017366457},
      {"B_COST", -0.01024174944, 0.0007604304435},
      {"B_TIME_1", -0.05791951266, 0.1030794866},
      {"B_TIME_2", -0.09407857755, 0.104275636},
      {"B_Z", 0.05153005122, 0.1029457584},
      {"W1", 0.6058242882, 0.09821564706}},
     true},
};

// gtest names a case by its second times.
void PrintTo(const CorrelatedCase& c, std::ostream* os) { *os << c.times; }

// The example's model with B_Z * Z_<time> added to each utility.
std::string withSecondTime(const std::string& example) {
  std::string model = drivertest::example(example + ".mod");
  model = drivertest::edited(model, "ASC_TRAIN     0       -10     10      0\n",
                             "ASC_TRAIN     0       -10     10      0\n"
                             "B_Z           0       -10     10      0\n");
  for (const char* time : {"TRAIN_TT", "SM_TT", "CAR_TT"}) {
    const std::string cost = std::string(time).substr(0, std::string(time).find('_'));
    model = drivertest::edited(model, "B_COST * " + cost + "_CO\n",
                               "B_COST * " + cost + "_CO + B_Z * Z_" + time + "\n");
  }
  return model;
}

// The example's data with the second time columns beside each row.
std::string withSecondTimeColumns(const std::string& example,
                                  const std::string& times) {
  std::istringstream rows(drivertest::example(example + ".dat"));
  std::istringstream extra(kestrumtest::readFile(
      kestrumtest::dataFile("correlated/" + times)));
  std::string data, row, columns;
  while (std::getline(rows, row) && std::getline(extra, columns)) {
    data += row + "\t" + columns + "\n";
  }
  EXPECT_FALSE(std::getline(rows, row)) << "more rows than second times";
  return data;
}

class CorrelatedPair : public drivertest::DriverTest,
                       public ::testing::WithParamInterface<CorrelatedCase> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

TEST_P(CorrelatedPair, EveryCoefficientHasTheStandardErrorOfAnIndependentFit) {
  const CorrelatedCase& c = GetParam();
  const std::string model = withSecondTime(c.example);
  const std::string data = withSecondTimeColumns(c.example, c.times);
  for (const char* algorithm : drivertest::everyOptimiser()) {
    const std::string name(algorithm);
    if (c.constrained && (name == "KES" || name == "BTRA")) continue;
    SCOPED_TRACE(testing::Message() << c.times << ", " << algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(
        k, "pair", model, data,
        drivertest::withAlgorithm(drivertest::example(c.example + std::string(".par")),
                                  algorithm),
        err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.diagnostic;
    EXPECT_NEAR(c.loglikelihood, r.loglikelihood, 1e-4);
    ASSERT_TRUE(r.isVarCovarAvailable);
    EXPECT_TRUE(r.notIdentified.empty());
    EXPECT_EQ(-1, drivertest::firstLine(screen, "not identified"));
    const int nearlyFlat =
        drivertest::firstLine(screen, "which the data determine nonetheless");
    ASSERT_NE(-1, nearlyFlat);
    // The message names the parameters of the combination that the report
    // lists: each component at or above the threshold.
    const double threshold = qelParameters::the()->getgevSingularValueThreshold();
    std::vector<qelString> listed;
    for (unsigned long i = 0; i < r.varCovar->nRows; ++i) {
      for (const auto& d : r.eigenVectors) {
        if (i < d.second.size() && std::fabs(d.second[i]) >= threshold) {
          listed.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
          break;
        }
      }
    }
    EXPECT_LE(5u, listed.size());
    EXPECT_NE(std::string::npos,
              screen.lines[nearlyFlat].find("along the combination of " +
                                            joinNames(listed) + " that"))
        << screen.lines[nearlyFlat];
    for (const Figure& f : c.figures) {
      EXPECT_NEAR(f.estimate, drivertest::estimateOf(f.name), 0.01 * f.standardError)
          << f.name;
      EXPECT_NEAR(f.standardError, drivertest::standardErrorOf(k, f.name),
                  1e-3 * f.standardError)
          << f.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorrelatedPair, ::testing::ValuesIn(correlatedCases),
    [](const ::testing::TestParamInfo<CorrelatedCase>& info) {
      std::string name = info.param.times;
      name = name.substr(0, name.find("-times"));
      for (char& ch : name) {
        if (ch == '-' || ch == '.') ch = '_';
      }
      return name;
    });
