// Rounding as the terms of a sum give it, in whole estimations. A column
// whose mean lies far from 0 beside its spread (times in seconds, a year,
// a shift common to every alternative) makes the terms of each score, x_c
// and the P_j x_j, large and the score small: its rounding is that of the
// terms. So:
// - an exact invariance (mu beside every coefficient it multiplies) beside
//   times shifted by 1e2 to 1e6 is not identified from the scores, with
//   the member to fix, and nothing is said to be no maximum along it;
// - a copy of an attribute that differs from it by rounding (Y = X (1 +
//   5 eps z)) is not identified beside means of 1 and 1e3, where the
//   log-likelihood's values over the reach stay within their rounding, the
//   other coefficients keeping the figures of the model without Y;
// - a difference that the data hold (Y = X (1 + 100 eps z) beside a mean
//   of 1000, or the copy beside a mean of 1e6, whose values move beyond
//   their rounding over the reach that the scores' rounding leaves open)
//   gets no figure that is rounding: its pair is one that no matrix in
//   double precision holds ("cannot hold") or along which the point is not
//   a maximum, never "not identified", and the reported
//   log-likelihood is the maximum of the model rewritten without
//   cancellation, or the words give the rounding of its values.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"

using drivertest::DriverTest;

namespace {

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\ngevScreenPrintLevel = 3\n";

// examples/logit.mod with mu estimated and every time shifted by `shift`
// in every alternative: a shift that changes no probability.
std::string logitWithMuAndShiftedTimes(double shift) {
  std::string model = drivertest::example("logit.mod");
  std::string expressions = "[Expressions]\none = 1\n";
  for (const char* alternative : {"1", "2", "3"}) {
    model = drivertest::edited(model,
                               std::string("B_TIME * TIME_") + alternative,
                               std::string("B_TIME * TS_") + alternative);
    expressions += std::string("TS_") + alternative + " = TIME_" +
                   alternative + " + " + drivertest::exactNumber(shift) + "\n";
  }
  model = drivertest::edited(model, "[Expressions]\none = 1", expressions);
  return drivertest::edited(model, "[Model]",
                            "[Mu]\n1 0.001 10 0\n\n[Model]");
}

// A logit of 3 alternatives whose attribute X (mean `mean`, spread 1)
// comes twice, Y = X (1 + k eps z); only X matters (-0.5), and a cost C
// (-1). D = Y - X, exact in double, is written beside them for the model
// rewritten as S X + B_D D.
std::string nearCopies(unsigned long rows, double mean, double k,
                       unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double eps = std::numeric_limits<double>::epsilon();
  std::ostringstream out;
  out << "ID\tCHOICE\tAV\tX_1\tX_2\tX_3\tY_1\tY_2\tY_3\tC_1\tC_2\tC_3\tD_1\tD_"
         "2\tD_3\n";
  const double constants[3] = {0.0, 0.3, -0.2};
  for (unsigned long i = 0; i < rows; ++i) {
    double x[3], y[3], c[3];
    for (int j = 0; j < 3; ++j) x[j] = mean + normal(gen);
    for (int j = 0; j < 3; ++j) y[j] = x[j] * (1.0 + k * eps * normal(gen));
    for (int j = 0; j < 3; ++j) c[j] = 2.0 * uniform(gen);
    int choice = 0;
    double best = -1e300;
    for (int j = 0; j < 3; ++j) {
      const double u = constants[j] - 0.5 * (x[j] - mean) - c[j] -
                       std::log(-std::log(uniform(gen)));
      if (u > best) {
        best = u;
        choice = j;
      }
    }
    out << i + 1 << "\t" << choice + 1 << "\t1";
    for (const double* column : {x, y, c}) {
      for (int j = 0; j < 3; ++j) {
        out << "\t" << drivertest::exactNumber(column[j]);
      }
    }
    for (int j = 0; j < 3; ++j) {
      out << "\t" << drivertest::exactNumber(y[j] - x[j]);
    }
    out << "\n";
  }
  return out.str();
}

// The logit of X, Y and C; `second` is the term of the second attribute in
// each utility, with "%" for the alternative's number (empty: none).
std::string nearCopiesModel(const std::string& second,
                            const std::string& coefficient) {
  std::string utilities;
  for (const char* a : {"1", "2", "3"}) {
    std::string t = second;
    for (size_t at; (at = t.find('%')) != std::string::npos;) t.replace(at, 1, a);
    utilities += std::string(a) + " A" + a + " AV " +
                 (std::string(a) == "1" ? "" : std::string("ASC_") + a + " * one + ") +
                 "B1 * X_" + a + (t.empty() ? "" : " + " + t) + " + BC * C_" +
                 a + "\n";
  }
  return "[ModelDescription]\n\"Near copies\"\n[Choice]\nCHOICE\n[Beta]\n"
         "ASC_2 0 -100 100 0\nASC_3 0 -100 100 0\nB1 0 -1e30 1e30 0\n" +
         (coefficient.empty() ? std::string()
                              : coefficient + " 0 -1e30 1e30 0\n") +
         "BC 0 -100 100 0\n[Utilities]\n" + utilities +
         "[Expressions]\none = 1\n[Model]\n$MNL\n";
}

class TermRounding : public DriverTest {
 protected:
  // The run of `model` on `data` under `algorithm`, the screen recorded.
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const char* algorithm) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(k, "rounding", model, data,
                         drivertest::withAlgorithm(runPar, algorithm), err);
  }
  bool withheld(const qelKestrum& k, const std::string& name) {
    return !k.estimationResult.isVarCovarAvailable ||
           !k.estimationResult.hasStandardError(drivertest::indexOf(name));
  }
};

}  // namespace

TEST_F(TermRounding, AnExactInvarianceBesideAnyMeanIsNotIdentified) {
  const std::string data = drivertest::example("logit.dat");
  for (const double shift : {0.0, 1e2, 1e4, 1e6}) {
    for (const char* algorithm :
         shift == 1e6 ? drivertest::everyOptimiser()
                      : std::vector<const char*>{"KES"}) {
      SCOPED_TRACE(shift);
      SCOPED_TRACE(algorithm);
      qelKestrum k;
      run(k, logitWithMuAndShiftedTimes(shift), data, algorithm);
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_FALSE(k.estimationResult.isNotMaximum);
      EXPECT_EQ(1, screen.count("no observation's scores move"));
      EXPECT_EQ(1, screen.count("For example, fix Mu."));
      EXPECT_EQ(0, screen.count("not a maximum"));
      EXPECT_EQ(0, screen.count("Not a maximum"));
    }
  }
}

TEST_F(TermRounding, ACopyThatDiffersByRoundingIsNotIdentifiedBesideAnyMean) {
  for (const double mean : {1.0, 1e3}) {
    SCOPED_TRACE(mean);
    const std::string data = nearCopies(1000, mean, 5.0, 11);
    // The model without Y, fitted by itself.
    double without = 0.0;
    {
      qelKestrum k;
      run(k, nearCopiesModel("", ""), data, "CFSQP");
      ASSERT_EQ(nullptr, err) << err->describe();
      without = drivertest::standardErrorOf(k, "BC");
    }
    for (const char* algorithm : {"KES"}) {
      SCOPED_TRACE(algorithm);
      qelKestrum k;
      run(k, nearCopiesModel("B2 * Y_%", "B2"), data, algorithm);
      ASSERT_EQ(nullptr, err) << err->describe();
      const std::vector<unsigned long> pair = {drivertest::indexOf("B1"),
                                               drivertest::indexOf("B2")};
      EXPECT_EQ(pair, k.estimationResult.notIdentified);
      EXPECT_EQ(0, screen.count("not a maximum"));
      EXPECT_EQ(0, screen.count("determine nonetheless"));
      EXPECT_NEAR(without, drivertest::standardErrorOf(k, "BC"),
                  1e-3 * without);
    }
  }
}

// Beside a mean of 1e6 the pair's curvature lies at the edge of what a
// matrix in double precision holds, and the gradients that refine its
// direction carry the rounding of utilities of 1e12: a direction read
// before what the others take of it is known tells a curvature of the
// others (1e-12 where the pair has 3e-16), and the cost's standard error
// took 1% from it. Where the copy differs by rounding (k 5, some ten
// spacings of the doubles at 1e6), the pair is not identified under every
// optimiser, whatever the values read along it show; where the file holds
// the difference (k 100), it is beyond what a matrix holds, or the point
// short of its maximum along it.
TEST_F(TermRounding, ADifferenceThatTheDataHoldGetsNoFigureOfRounding) {
  const struct {
    double mean;
    double k;
    unsigned seed;
  } cases[] = {{1e3, 100.0, 12}, {1e6, 100.0, 21}, {1e6, 5.0, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mean << ", k " << c.k);
    const std::string data = nearCopies(1000, c.mean, c.k, c.seed);
    // The model rewritten without cancellation, S X + B_D (Y - X): its
    // maximum and the cost's standard error, which the pair's variance
    // moves by some 0.2% beside that of the model without Y.
    double maximum = 0.0;
    double rewritten = 0.0;
    {
      qelKestrum k;
      run(k, nearCopiesModel("B_D * D_%", "B_D"), data, "CFSQP");
      ASSERT_EQ(nullptr, err) << err->describe();
      ASSERT_FALSE(k.estimationResult.isNotMaximum);
      maximum = k.estimationResult.loglikelihood;
      rewritten = drivertest::standardErrorOf(k, "BC");
    }
    for (const char* algorithm : {"KES", "CFSQP", "SOLVOPT"}) {
      SCOPED_TRACE(algorithm);
      qelKestrum k;
      run(k, nearCopiesModel("B2 * Y_%", "B2"), data, algorithm);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_TRUE(withheld(k, "B1"));
      EXPECT_TRUE(withheld(k, "B2"));
      if (c.k < 10.0) {
        // A copy that differs by rounding: not identified, whatever the
        // values read along it show, under every optimiser.
        EXPECT_EQ(1, screen.count("The model is not identified along the "
                                  "combination of B1 and B2"));
        EXPECT_EQ(0, screen.count("ot a maximum"));
      } else {
        EXPECT_EQ(0, screen.count("The model is not identified"));
        EXPECT_LE(1,
                  screen.count("cannot hold") + screen.count("not a maximum"));
      }
      EXPECT_NEAR(rewritten, drivertest::standardErrorOf(k, "BC"),
                  1e-3 * rewritten);
      // At the maximum, or a word that says why not: the rounding of the
      // values where the utilities carry that of their terms.
      if (std::fabs(r.loglikelihood - maximum) > 1e-3) {
        EXPECT_TRUE(r.isNotMaximum || screen.count("carry a rounding of") > 0)
            << r.loglikelihood << " against " << maximum;
      }
      drivertest::expectAWordForEveryWithheldFigure(k, screen);
    }
  }
}

// examples/nested.mod, crossnested.mod and networkgev.mod with mu estimated
// and every time shifted by 1e4, or the train's alone by 1e5 (its constant
// free to take the shift): the normalisation of mu, beside every
// coefficient and nest parameter that it scales, is exact, and the scores
// of the GEV models, whose terms the shift makes large, show it within
// their terms' rounding: not identified, with mu to fix (the usual
// normalisation, however small its share beside the time's), never beyond
// double precision or no maximum along it. The sanitizer build reads the
// first 1000 rows where every time is shifted (the normalisation is exact
// in every row); the train's shift alone reads the whole file, on whose
// first rows CFSQP ends with a nest on its bound 1, which the invariance
// meets: a path of its own (CrossNestedAlpha).
TEST_F(TermRounding, TheScaleOfAGevModelBesideShiftedTimesIsNotIdentified) {
  const struct {
    const char* example;
    bool trainAlone;
  } cases[] = {{"nested", false},     {"crossnested", false},
               {"networkgev", false}, {"nested", true}};
  for (const auto& c : cases) {
    const char* example = c.example;
    std::string model = drivertest::example(std::string(example) + ".mod");
    std::string expressions = "[Expressions]\none = 1\n";
    for (const char* alternative : {"TRAIN", "SM", "CAR"}) {
      const std::string time = std::string(alternative) + "_TT";
      const bool shifted = !c.trainAlone || std::string(alternative) == "TRAIN";
      model = drivertest::edited(model, "B_TIME * " + time,
                                 "B_TIME * " + time + "S");
      expressions += time + "S = " + time +
                     (shifted ? (c.trainAlone ? " + 100000\n" : " + 10000\n")
                              : "\n");
    }
    if (c.trainAlone) {
      model = drivertest::withBeta(model, "ASC_TRAIN",
                                   "ASC_TRAIN 0 -10000 10000 0");
    }
    model = drivertest::edited(model, "[Expressions]\none = 1", expressions);
    // The line of mu's value under [Mu], after its comments.
    std::string::size_type at = model.find("[Mu]\n") + 5;
    while (model.compare(at, 2, "//") == 0) at = model.find('\n', at) + 1;
    model.replace(at, model.find('\n', at) - at, "1 0.001 10 0");
    for (const char* algorithm : {"KES", "CFSQP"}) {
      SCOPED_TRACE(testing::Message() << example << ", " << algorithm
                                      << (c.trainAlone ? ", train alone" : ""));
      const std::string data =
          drivertest::example(std::string(example) + ".dat");
      qelKestrum k;
      run(k, model,
          kestrumtest::sanitizedBuild && !c.trainAlone
              ? kestrumtest::firstRows(data, 1000)
              : data,
          algorithm);
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_FALSE(k.estimationResult.isNotMaximum);
      EXPECT_EQ(1, screen.count("no observation's scores move"));
      EXPECT_EQ(1, screen.count("For example, fix Mu."));
      EXPECT_EQ(0, screen.count("not a maximum"));
      EXPECT_EQ(0, screen.count("scores show it"));
    }
  }
}

// Beside a mean of 1e6 with 10,000 rows, a logit's analytic Hessian sums
// terms of 1e12 whose rounding moves its entries along the pair far beyond
// what the sizes of one row's terms give, and tilts the pair's direction
// toward the cost's: a reading along that direction read the cost's
// curvature (B1's standard error 1.9 where the data give 6e4) and the
// point 0.19 below the maximum was said to be none. Whatever the end, a
// run short of the maximum of the model rewritten without cancellation
// says that it is not a maximum; a figure of the pair that is printed is
// the rewriting's to 1e-3; a run that ends above that maximum by more than
// a thousandth gives the rounding of its values.
TEST_F(TermRounding, NearCopiesBesideALargeMeanAreReadAlongTheirOwnDirection) {
  for (const unsigned seed : {11u, 14u}) {
    SCOPED_TRACE(seed);
    const std::string data = nearCopies(10000, 1e6, 1000.0, seed);
    double maximum = 0.0;
    double pairError = 0.0;
    {
      qelKestrum k;
      run(k, nearCopiesModel("B_D * D_%", "B_D"), data, "CFSQP");
      ASSERT_EQ(nullptr, err) << err->describe();
      ASSERT_FALSE(k.estimationResult.isNotMaximum);
      maximum = k.estimationResult.loglikelihood;
      // B1 = S - B_D, so that its standard error is that of B_D beside S's,
      // within 1e-6 of it where S's is 1e-6 of B_D's.
      pairError = drivertest::standardErrorOf(k, "B_D");
    }
    for (const char* algorithm : {"KES", "CFSQP", "SOLVOPT"}) {
      SCOPED_TRACE(algorithm);
      qelKestrum k;
      run(k, nearCopiesModel("B2 * Y_%", "B2"), data, algorithm);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      if (r.loglikelihood < maximum - 1e-2) {
        EXPECT_TRUE(r.isNotMaximum) << r.loglikelihood << " against "
                                    << maximum;
        EXPECT_EQ(0, screen.count("is a maximum"));
      }
      if (r.loglikelihood > maximum + 1e-3) {
        EXPECT_LE(1, screen.count("carry a rounding of"));
      }
      if (!withheld(k, "B1")) {
        EXPECT_NEAR(pairError, drivertest::standardErrorOf(k, "B1"),
                    1e-3 * pairError);
      }
      drivertest::expectAWordForEveryWithheldFigure(k, screen);
    }
  }
}
