// Rows of weight 0 stay in the sample and add nothing to the likelihood: an
// estimation on data with such rows gives the estimates, standard errors
// and log-likelihoods (final, initial, equal shares, constants only) of an
// estimation on the same data without them, and still counts the rows
// among its observations. Each case holds a row of weight 0 whose utility
// overflows away from the starting point: a pass that evaluated it would
// fail there.

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"

using drivertest::DriverTest;

namespace {

const char* const quietPar = "[GEV]\ngevScreenPrintLevel = 1\n";

const char* const coefficients =
    "[Beta]\nASC 0 -10 10 0\nBX 0 -10 10 0\n\n"
    "[Utilities]\n1 A ONE ASC * ONE + BX * X1\n2 B ONE BX * X2\n\n";

struct Outcome {
  std::vector<double> estimates;
  std::vector<double> stdErrors;
  double final = NAN, init = NAN, equalShares = NAN, constantsOnly = NAN;
  unsigned long observations = 0;
};

// One data row, and whether it has the weight 0 (so that the data without
// those rows can be written too), with its weight and, for a member of an
// aggregate observation, the aggregate's number and its aggregate weight.
struct Row {
  std::string text;
  bool zero;
  double weight;
  int aggregate;
  double aggWeight;
};

// The equal-shares log-likelihood of two alternatives: sum w ln(1/2) over
// the rows; for aggregate observations sum w ln sum_m a_m / 2 over the
// aggregates, members of weight 0 left out, w the weight of the others.
double equalShares(const std::vector<Row>& rows) {
  double total = 0.0;
  double inner = 0.0;
  double weight = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    if (r.aggregate < 0) {
      total += r.weight * std::log(0.5);
      continue;
    }
    if (r.weight != 0.0) {
      inner += r.aggWeight * 0.5;
      weight = r.weight;
    }
    if (k + 1 == rows.size() || rows[k + 1].aggregate != r.aggregate) {
      if (inner > 0.0) total += weight * std::log(inner);
      inner = 0.0;
    }
  }
  return total;
}

std::string dataText(const std::string& header, const std::vector<Row>& rows,
                     bool withZeros) {
  std::string text = header + "\n";
  for (const Row& r : rows) {
    if (withZeros || !r.zero) text += r.text + "\n";
  }
  return text;
}

// A binary logit choice with attributes x1 and x2 drawn uniformly.
struct Draw {
  double x1, x2;
  int choice;
};

Draw drawRow(std::mt19937& gen) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Draw d;
  d.x1 = u(gen);
  d.x2 = u(gen);
  const double p1 = 1 / (1 + std::exp(-(0.3 - 1.5 * d.x1 + 1.5 * d.x2)));
  d.choice = u(gen) < p1 ? 1 : 2;
  return d;
}

std::string rowText(const std::vector<double>& values) {
  std::ostringstream out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << (i ? " " : "") << values[i];
  }
  return out.str();
}

// Cross-section: every seventh row has the weight 0, one of them an
// attribute of 1e300.
std::vector<Row> crossSection() {
  std::mt19937 gen(271);
  std::vector<Row> rows;
  for (int i = 0; i < 300; ++i) {
    const Draw d = drawRow(gen);
    const bool zero = (i % 7 == 3);
    const double x1 = (i == 10) ? 1e300 : d.x1;
    const double w = zero ? 0.0 : 0.5 + (i % 4) * 0.5;
    rows.push_back(
        {rowText({double(d.choice), 1, x1, d.x2, w}), zero, w, -1, 0.0});
  }
  return rows;
}

// Panel: 60 individuals of four rows; every fifth individual has the
// weight 0 on all its rows, the first of them an attribute of 1e300.
std::vector<Row> panel() {
  std::mt19937 gen(314);
  std::vector<Row> rows;
  for (int id = 1; id <= 60; ++id) {
    const bool zero = (id % 5 == 2);
    const double w = zero ? 0.0 : 1.0 + (id % 3);
    for (int t = 0; t < 4; ++t) {
      const Draw d = drawRow(gen);
      const double x1 = (id == 2 && t == 2) ? 1e300 : d.x1;
      rows.push_back({rowText({double(id), double(d.choice), 1, x1, d.x2, w}),
                      zero, w, -1, 0.0});
    }
  }
  return rows;
}

// Aggregate observations of three members that share one choice, their
// attributes a little apart, with aggregate weights 1, 0.5 and 2 and
// weights 1 or 2 by aggregate: in every fourth aggregate the first member
// has the weight 0; in the aggregate 5 all three have it, one with an
// attribute of 1e300.
std::vector<Row> aggregates() {
  std::mt19937 gen(161);
  std::uniform_real_distribution<double> shift(-0.05, 0.05);
  std::vector<Row> rows;
  const double aggWeights[] = {1.0, 0.5, 2.0};
  for (int a = 0; a < 200; ++a) {
    const Draw first = drawRow(gen);
    for (int m = 0; m < 3; ++m) {
      Draw d = first;
      d.x1 += shift(gen);
      d.x2 += shift(gen);
      const bool zero = (a == 5) || (a % 4 == 1 && m == 0);
      const double x1 = (a == 5 && m == 1) ? 1e300 : d.x1;
      const double w = zero ? 0.0 : 1.0 + a % 2;
      rows.push_back({rowText({double(d.choice), 1, x1, d.x2, w, aggWeights[m],
                               m == 2 ? 1.0 : 0.0}),
                      zero, w, a, aggWeights[m]});
    }
  }
  return rows;
}

class ZeroWeights : public DriverTest {
 protected:
  Outcome estimateOn(const std::string& name, const std::string& model,
                     const std::string& data) {
    delete err;
    err = NULL;
    qelKestrum::resetProcessState();
    qelKestrum k;
    writeAndLoad(k, name, model, data, quietPar);
    if (err == NULL) k.estimate(NULL, err);
    Outcome o;
    EXPECT_EQ(nullptr, err) << name << ": " << err->describe();
    if (err != NULL) return o;
    qelModelSpec* spec = qelModelSpec::the();
    qelError* e = NULL;
    const qelVariables x = spec->getEstimatedCoefficients(e);
    EXPECT_EQ(nullptr, e);
    for (const char* p : {"ASC", "BX"}) {
      qelBoolean found = qelFALSE;
      const unsigned long i = spec->getIndexFromName(p, &found);
      EXPECT_TRUE(found) << p;
      o.estimates.push_back(x[i]);
      EXPECT_TRUE(k.estimationResult.isVarCovarAvailable) << name;
      if (k.estimationResult.varCovar) {
        o.stdErrors.push_back(
            std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]));
      }
    }
    o.final = k.estimationResult.loglikelihood;
    o.init = k.estimationResult.initLoglikelihood;
    o.equalShares = k.estimationResult.nullLoglikelihood;
    o.constantsOnly = k.estimationResult.cteLoglikelihood;
    o.observations = k.estimationResult.numberOfObservations;
    return o;
  }
};

void expectClose(double a, double b, const char* what) {
  EXPECT_NEAR(a, b, 1e-9 * (1 + std::fabs(a))) << what;
}

TEST_F(ZeroWeights, RowsOfWeightZeroChangeNoEstimate) {
  const struct Case {
    const char* name;
    std::string model;
    std::string header;
    std::vector<Row> rows;
    // Observations of the run with the rows of weight 0 and without.
    unsigned long observations, observationsWithout;
  } cases[] = {
      {"cross", std::string("[Choice]\nCHOICE\n\n") + coefficients +
                    "[Weight]\nW\n\n[Model]\n$MNL\n",
       "CHOICE ONE X1 X2 W", crossSection(), 300, 257},
      {"panel", std::string("[Choice]\nCHOICE\n\n") + coefficients +
                    "[Weight]\nW\n\n[PanelData]\nID\n\n[Model]\n$MNL\n",
       "ID CHOICE ONE X1 X2 W", panel(), 240, 192},
      {"aggregate", std::string("[Choice]\nCHOICE\n\n") + coefficients +
                        "[Weight]\nW\n\n[AggregateLast]\nLAST\n\n"
                        "[AggregateWeight]\nAW\n\n[Model]\n$MNL\n",
       "CHOICE ONE X1 X2 W AW LAST", aggregates(), 200, 199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome with = estimateOn(std::string(c.name) + "0", c.model,
                                    dataText(c.header, c.rows, true));
    const Outcome without = estimateOn(std::string(c.name) + "1", c.model,
                                       dataText(c.header, c.rows, false));
    if (with.stdErrors.size() != 2 || without.stdErrors.size() != 2) {
      ADD_FAILURE() << "an estimation failed";
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      expectClose(without.estimates[i], with.estimates[i], "estimate");
      expectClose(without.stdErrors[i], with.stdErrors[i], "standard error");
    }
    // The data recover the coefficients of the rows drawn: the cases
    // estimate something.
    EXPECT_NEAR(-1.5, with.estimates[1], 0.75);
    expectClose(without.final, with.final, "final log-likelihood");
    expectClose(without.init, with.init, "initial log-likelihood");
    expectClose(without.equalShares, with.equalShares, "equal shares");
    expectClose(equalShares(c.rows), with.equalShares, "equal shares");
    expectClose(without.constantsOnly, with.constantsOnly, "constants only");
    EXPECT_EQ(c.observations, with.observations);
    EXPECT_EQ(c.observationsWithout, without.observations);
  }
}

}  // namespace
