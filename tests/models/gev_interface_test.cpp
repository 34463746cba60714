// The forward finite differences that the generating-function interface
// supplies, on a small evaluating function whose differences are exact.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../modelspec/store2_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelGEV.h"

namespace {

// G = 2 x_0 + 7 x_1 + 3 mu + 5 param_0 + 1, with analytic first
// derivatives dG/dx_i = 3 x_1 + 11 mu + 1 and dG/dparam_k = 13 x_0, so that
// every forward difference taken at 0 is exact.
class LinearGev : public qelGEV {
 public:
  // The flag belongs to the caller and must outlive the object, since the destructor writes to it.
  // Without one, destruction leaves no trace.
  explicit LinearGev(bool* destroyed = nullptr) : destroyedFlag(destroyed) {}
  ~LinearGev() override {
    if (destroyedFlag) *destroyedFlag = true;
  }
  qelReal evaluate(const std::vector<qelReal>* x,
                   const std::vector<qelReal>* param, const qelReal* mu,
                   const qelValueBlock<qelBoolean>&, qelError*& err) override {
    // Counting comes before the failure test, so failAtEvaluation counts from 1: the value 2 fails
    // the second call, which is the moved point of a forward difference.
    ++evaluations;
    if (evaluations == failAtEvaluation) {
      err = new qelErrMiscError("evaluation failed");
      return 0.0;
    }
    return 2.0 * (*x)[0] + 7.0 * (*x)[1] + 3.0 * (*mu) + 5.0 * (*param)[0] +
           1.0;
  }
  // The index is ignored, and the result is not the slope of evaluate(), which is 2 in x_0. A
  // difference of 3 or 11 can therefore only come from differencing this method.
  qelReal getDerivative_xi(unsigned long, const std::vector<qelReal>* x,
                           const std::vector<qelReal>*, const qelReal* mu,
                           const qelValueBlock<qelBoolean>&,
                           qelError*& err) override {
    ++firstDerivatives;
    if (firstDerivatives == failAtFirstDerivative) {
      err = new qelErrMiscError("derivative failed");
      return 0.0;
    }
    return 3.0 * (*x)[1] + 11.0 * (*mu) + 1.0;
  }
  qelReal getDerivative_mu(const std::vector<qelReal>*,
                           const std::vector<qelReal>*, const qelReal*,
                           const qelValueBlock<qelBoolean>&, qelError*&) override {
    return 0.0;
  }
  // Only the slope of 13 in x_0 survives a difference; the constant cancels. As param is not used,
  // a result of 13 shows that x is the coordinate moved.
  qelReal getDerivative_param(unsigned long, const std::vector<qelReal>* x,
                              const std::vector<qelReal>*, const qelReal*,
                              const qelValueBlock<qelBoolean>&,
                              qelError*&) override {
    return 13.0 * (*x)[0] + 1.0;
  }
  // The analytic second derivatives return 0.0, so the nonzero results expected from the finite
  // differences cannot have been taken from here.
  qelReal getSecondDerivative_xi_xj(unsigned long, unsigned long,
                                    const std::vector<qelReal>*,
                                    const std::vector<qelReal>*, const qelReal*,
                                    const qelValueBlock<qelBoolean>&,
                                    qelError*&) override {
    return 0.0;
  }
  qelReal getSecondDerivative_xi_mu(unsigned long, const std::vector<qelReal>*,
                                    const std::vector<qelReal>*, const qelReal*,
                                    const qelValueBlock<qelBoolean>&,
                                    qelError*&) override {
    return 0.0;
  }
  qelReal getSecondDerivative_param(unsigned long, unsigned long,
                                    const std::vector<qelReal>*,
                                    const std::vector<qelReal>*, const qelReal*,
                                    const qelValueBlock<qelBoolean>&,
                                    qelError*&) override {
    return 0.0;
  }
  qelString getModelName() override { return "linear"; }
  unsigned long getNbrParameters() override { return 1; }
  void compute(const std::vector<qelReal>*, const std::vector<qelReal>*,
               const qelReal*, const qelValueBlock<qelBoolean>&, qelBoolean,
               qelError*&) override {}
  void generateCppCode(std::ostream&, qelBoolean, qelError*&) override {}

  int evaluations = 0;
  // The counters start at 0 and are raised before the comparison, so -1 never matches and no call
  // fails by default.
  int failAtEvaluation = -1;
  int firstDerivatives = 0;
  int failAtFirstDerivative = -1;

 private:
  bool* destroyedFlag;
};

class GevFiniteDifferences : public store2test::FreshSpec {
 protected:
  // At 0 the step is h = 2^-26, a power of two, which keeps the arithmetic free of rounding. For
  // x_0, G goes from 1 to 1 + 2h, and 2h / h is exactly 2. Other starting values could force the
  // tests to use tolerances.
  std::vector<qelReal> x = {0.0, 0.0};
  std::vector<qelReal> param = {0.0};
  qelReal mu = 0.0;
  std::vector<qelBoolean> available = {1, 1};
  LinearGev gev;

  // A difference has to evaluate at a moved point, yet the caller's values must read the same
  // afterwards, also when the call failed.
  void expectArgumentsUntouched() {
    EXPECT_EQ(std::vector<qelReal>({0.0, 0.0}), x);
    EXPECT_EQ(std::vector<qelReal>({0.0}), param);
    EXPECT_EQ(0.0, mu);
  }
};

TEST(GevStep, PointsAwayFromZeroWithTheSizeOfTheValue) {
  // This is 2^-26, the square root of the double epsilon 2^-52. The step is this times the larger
  // of 1 and the size of the value, with the sign of the value: 0.5 still gives s, 4.0 gives 4s
  // and -4.0 gives -4s. Both -0.0 and NaN are expected to give the positive s.
  const double s = 1.4901161193847656e-08;
  const struct {
    double v;
    double h;
  } cases[] = {{0.0, s},
               {-0.0, s},
               {0.5, s},
               {-0.5, -s},
               {1.0, s},
               {4.0, 5.960464477539063e-08},
               {-4.0, -5.960464477539063e-08},
               {std::numeric_limits<double>::quiet_NaN(), s}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.h, qelGEV::finDiffStep(c.v)) << c.v;
  }
}

TEST_F(GevFiniteDifferences, FirstDerivativesAreExactForwardDifferences) {
  EXPECT_EQ(2.0, gev.getDerivative_xi_finDiff(0, &x, &param, &mu, available, err));
  EXPECT_EQ(7.0, gev.getDerivative_xi_finDiff(1, &x, &param, &mu, available, err));
  EXPECT_EQ(3.0, gev.getDerivative_mu_finDiff(&x, &param, &mu, available, err));
  EXPECT_EQ(5.0,
            gev.getDerivative_param_finDiff(0, &x, &param, &mu, available, err));
  EXPECT_EQ(NULL, err);
  // Four derivatives at two evaluations each, one at the caller's point and one at the moved
  // point; nothing is reused between calls.
  EXPECT_EQ(8, gev.evaluations);
  expectArgumentsUntouched();
}

TEST_F(GevFiniteDifferences, SecondDerivativesDifferenceTheAnalyticFirstOnes) {
  // Moving x_1 changes 3 x_1 + 11 mu + 1 by 3h, hence 3.
  EXPECT_EQ(3.0, gev.getSecondDerivative_xi_xj_finDiff(0, 1, &x, &param, &mu,
                                                       available, err));
  // i = j moves x_i itself, on which dG/dx_i does not depend here.
  EXPECT_EQ(0.0, gev.getSecondDerivative_xi_xj_finDiff(0, 0, &x, &param, &mu,
                                                       available, err));
  EXPECT_EQ(11.0, gev.getSecondDerivative_xi_mu_finDiff(0, &x, &param, &mu,
                                                        available, err));
  EXPECT_EQ(13.0, gev.getSecondDerivative_param_finDiff(0, 0, &x, &param, &mu,
                                                        available, err));
  EXPECT_EQ(NULL, err);
  // evaluate() was never called, so these are single differences of analytic first derivatives and
  // not double differences of G.
  EXPECT_EQ(0, gev.evaluations);
  expectArgumentsUntouched();
}

TEST_F(GevFiniteDifferences, UnavailableAlternativeIsRefusedBeforeAnyCall) {
  available = {1, 0};
  store2test::LogWatch log;
  EXPECT_EQ(0.0, gev.getDerivative_xi_finDiff(1, &x, &param, &mu, available, err));
  EXPECT_EQ("Error: Alt. 1 is not available", errorText());
  EXPECT_EQ(0, gev.evaluations);
  // The refusal is logged once, not again on its way back to the caller.
  EXPECT_EQ(1, log.count("Alt. 1 is not available"));
  clearError();
  // The pair tests i before j.
  available = {0, 0};
  // With both alternatives unavailable, the one named in the message shows which index is tested
  // first.
  gev.getSecondDerivative_xi_xj_finDiff(0, 1, &x, &param, &mu, available, err);
  EXPECT_EQ("Error: Alt. 0 is not available", errorText());
  clearError();
  available = {1, 0};
  // Now i passes and j is the one refused, so an available i does not skip the test of j.
  gev.getSecondDerivative_xi_xj_finDiff(0, 1, &x, &param, &mu, available, err);
  EXPECT_EQ("Error: Alt. 1 is not available", errorText());
  // Covers both pair calls: neither reached the analytic derivative.
  EXPECT_EQ(0, gev.firstDerivatives);
}

TEST_F(GevFiniteDifferences, FailureOfTheDifferencedOperationIsHandedOn) {
  // At the caller's point: one call only, its own error kept.
  gev.failAtEvaluation = 1;
  store2test::LogWatch log;
  EXPECT_EQ(0.0, gev.getDerivative_mu_finDiff(&x, &param, &mu, available, err));
  EXPECT_EQ("Error: evaluation failed", errorText());
  // The caller's point is evaluated first, and its failure prevents the call at the moved point.
  EXPECT_EQ(1, gev.evaluations);
  EXPECT_EQ(1, log.count("evaluation failed"));
  clearError();
  // At the moved point.
  gev.evaluations = 0;
  // The count must restart from 0 for 2 to mean the moved point of this difference.
  gev.failAtEvaluation = 2;
  EXPECT_EQ(0.0,
            gev.getDerivative_param_finDiff(0, &x, &param, &mu, available, err));
  EXPECT_EQ("Error: evaluation failed", errorText());
  clearError();
  // No reset is needed here: the calls so far differenced evaluate(), so firstDerivatives is still
  // 0.
  gev.failAtFirstDerivative = 2;
  EXPECT_EQ(0.0, gev.getSecondDerivative_xi_mu_finDiff(0, &x, &param, &mu,
                                                       available, err));
  EXPECT_EQ("Error: derivative failed", errorText());
  expectArgumentsUntouched();
}

TEST(GevInterface, DeletingThroughTheInterfaceRunsTheOwnDestructor) {
  bool destroyed = false;
  // The object is held by its interface type, so its own destructor runs only because the one in
  // qelGEV is virtual.
  std::unique_ptr<qelGEV> gev(new LinearGev(&destroyed));
  // Deleting here, and not at the end of the scope, lets the flag be checked afterwards.
  gev.reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
