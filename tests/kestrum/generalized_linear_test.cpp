// One logit written with its utilities in [Utilities], in
// [GeneralizedUtilities] (as written, with negations, numbers, a part the
// rows keep and a coefficient alone, products and quotients without
// parentheses, the terms of one coefficient written several times, or
// split between the two sections), and with a term that is not linear in
// the coefficients: the same log-likelihood and gradient at a point, the
// Hessian of every generalized form from finite differences of its
// gradient (never the logit's analytic one) against the linear form's
// analytic Hessian; a missing-value code that a generalized utility reads
// is taken as a number; `kestrum` reaches the same estimates and standard
// errors.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qelError.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelMinimizedFunction.h"
#include "qelModelSpec.h"
#include "reportReader.h"
#include "testSupport.h"
#include "trHessian.h"

namespace {

// 400 rows of a logit of three alternatives, the third unavailable in a
// fifth of them; times are whole minutes, costs quarters.
std::string sample() {
  std::mt19937 gen(2718);
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  std::ostringstream out;
  out << "ONE CHOICE AV3 T1 T2 T3 C1 C2 C3\n";
  for (int n = 0; n < 400; ++n) {
    double t[3], c[3], e[3], sum = 0.0;
    const int av3 = u() < 0.8 ? 1 : 0;
    const double asc[3] = {0.5, -0.2, 0.0};
    for (int j = 0; j < 3; ++j) {
      t[j] = 5 + static_cast<int>(u() * 56);
      c[j] = 1 + static_cast<int>(u() * 36) / 4.0;
      e[j] = (j == 2 && av3 == 0) ? 0.0
                                  : std::exp(asc[j] - 0.06 * t[j] - 0.4 * c[j]);
      sum += e[j];
    }
    const double r = u() * sum;
    const int choice = r < e[0] ? 1 : (r < e[0] + e[1] ? 2 : 3);
    out << "1 " << choice << " " << av3;
    for (double v : t) out << " " << v;
    for (double v : c) out << " " << v;
    out << "\n";
  }
  return out.str();
}

const char* const kBeta =
    "[Choice]\nCHOICE\n\n[Beta]\nASC1 0.2 -10 10 0\nASC2 -0.1 -10 10 0\n"
    "B_T -0.05 -10 10 0\nB_C -0.3 -10 10 0\nLAMBDA 1 0 3 1\n\n";
const std::vector<std::string> kEstimated = {"ASC1", "ASC2", "B_T", "B_C"};

const char* const kNoLinear =
    "[Utilities]\n1 A1 ONE $NONE\n2 A2 ONE $NONE\n3 A3 AV3 $NONE\n\n";

std::string model(const std::string& utilities) {
  return kBeta + utilities + "[Model]\n$MNL\n";
}

// T2 / 8 written 8 times: a part of 25 nodes, which the rows keep.
std::string eighths(const std::string& x) {
  std::string sum = x + " / 8";
  for (int k = 1; k < 8; ++k) sum += " + " + x + " / 8";
  return "( " + sum + " )";
}

struct Form {
  const char* name;
  std::string model;
  // Whether the likelihood takes the logit's analytic Hessian: the linear
  // form only.
  bool analyticHessian;
};

std::vector<Form> forms() {
  return {
      {"linear",
       model("[Utilities]\n"
             "1 A1 ONE ASC1 * ONE + B_T * T1 + B_C * C1\n"
             "2 A2 ONE ASC2 * ONE + B_T * T2 + B_C * C2\n"
             "3 A3 AV3 B_T * T3 + B_C * C3\n\n"),
       true},
      {"generalized as written",
       model(std::string(kNoLinear) +
             "[GeneralizedUtilities]\n"
             "1 ASC1 + B_T * T1 + B_C * C1\n"
             "2 ASC2 + B_T * T2 + B_C * C2\n"
             "3 B_T * T3 + B_C * C3\n\n"),
       false},
      {"generalized with negations, numbers and a kept part",
       model(std::string(kNoLinear) +
             "[GeneralizedUtilities]\n"
             "1 - ( - ASC1 ) - B_T * ( 0 - T1 ) + C1 * B_C\n"
             "2 ASC2 * 1 + B_T * " + eighths("T2") + " - ( - B_C ) * C2\n"
             "3 - ( T3 * ( - B_T ) ) - B_C * ( - C3 )\n\n"),
       false},
      {"split between the two sections",
       model("[Utilities]\n"
             "1 A1 ONE ASC1 * ONE + B_C * C1\n"
             "2 A2 ONE ASC2 * ONE + B_C * C2\n"
             "3 A3 AV3 B_C * C3\n\n"
             "[GeneralizedUtilities]\n1 B_T * T1\n2 B_T * T2\n3 B_T * T3\n\n"),
       false},
      // Each term a coefficient times row-constant operands, in products
      // and quotients as users write them; the factors are exact.
      {"generalized with products and quotients without parentheses",
       model(std::string(kNoLinear) +
             "[GeneralizedUtilities]\n"
             "1 ASC1 + B_T * T1 * 4 / 4 + C1 * B_C\n"
             "2 ASC2 / 2 * 2 + ( B_T * T2 ) / 8 * 8 + - B_C * C2 * ( - 1 )\n"
             "3 B_T * T3 / ONE + B_C / 4 * C3 * 4\n\n"),
       false},
      // The terms of one coefficient merged: their factors sum exactly to
      // the linear ones (whole minutes, quarters).
      {"generalized with the terms of one coefficient written several times",
       model(std::string(kNoLinear) +
             "[GeneralizedUtilities]\n"
             "1 ASC1 + B_T * T1 / 2 + B_C * C1 + B_T * ( T1 / 2 )\n"
             "2 ASC2 + B_T * T2 * 3 - B_T * T2 - T2 * B_T + B_C * C2 - "
             "B_C * C2 + B_C * C2\n"
             "3 B_T * T3 + B_C * C3 + ASC1 - ASC1\n\n"),
       false},
      // LAMBDA is fixed at 1: the utility is the linear one, but its
      // power is left to the expression tree.
      {"with a term not linear in the coefficients",
       model(std::string(kNoLinear) +
             "[GeneralizedUtilities]\n"
             "1 ASC1 + B_T * T1 + B_C * C1 ^ LAMBDA\n"
             "2 ASC2 + B_T * T2 + B_C * C2\n"
             "3 B_T * T3 + B_C * C3\n\n"),
       false},
  };
}

const std::vector<double> kPoint = {0.3, -0.25, -0.045, -0.35};

struct Evaluation {
  double value = NAN;
  std::vector<double> gradient;
  std::vector<std::vector<double> > hessian;
  // Central differences of the gradient.
  std::vector<std::vector<double> > differences;
  bool analyticHessian = false;
};

// Minus the log-likelihood, its gradient and Hessian at kPoint, through
// the run driver, with the settings `parameters`.
Evaluation evaluate(const Form& form, const std::string& parameters) {
  Evaluation e;
  qelKestrum::resetProcessState();
  kestrumtest::writeFile("g.mod", form.model);
  kestrumtest::writeFile("g.par", parameters);
  kestrumtest::writeFile("g.dat", sample());
  qelFileNames::the()->setModelName("g");
  qelFileNames::the()->addSamFile("g.dat");
  qelError* err = NULL;
  qelKestrum k;
  k.loadModelAndSample(err);
  EXPECT_EQ(nullptr, err) << err->describe();
  if (err != NULL || !k.initLikelihoodFunction(err)) return e;
  const std::size_t n = kEstimated.size();
  trVector x(n, 0.0);
  std::vector<unsigned long> index;
  for (std::size_t i = 0; i < n; ++i) {
    qelBoolean found = qelFALSE;
    index.push_back(
        qelModelSpec::the()->getIndexFromName(kEstimated[i], &found));
    EXPECT_TRUE(found) << kEstimated[i];
    x[index[i]] = kPoint[i];
  }
  qelMinimizedFunction* f =
      dynamic_cast<qelMinimizedFunction*>(k.minimizedFunction);
  EXPECT_NE(nullptr, f);
  if (f == NULL) return e;
  e.analyticHessian = f->hasAnalyticHessian() != qelFALSE;
  auto gradientAt = [&](const trVector& at, double* value) {
    trVector point = at;
    trVector g(n, 0.0);
    qelBoolean success = qelTRUE;
    const double v = f->getFunctionAndGradient(&point, &g, &success, err);
    EXPECT_EQ(nullptr, err);
    EXPECT_TRUE(success);
    if (value != NULL) *value = v;
    std::vector<double> byName(n);
    for (std::size_t i = 0; i < n; ++i) byName[i] = g[index[i]];
    return byName;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double h = 1e-5;
    trVector up = x, down = x;
    up[index[i]] += h;
    down[index[i]] -= h;
    const std::vector<double> gUp = gradientAt(up, NULL);
    const std::vector<double> gDown = gradientAt(down, NULL);
    std::vector<double> row(n);
    for (std::size_t j = 0; j < n; ++j) row[j] = (gUp[j] - gDown[j]) / (2 * h);
    e.differences.push_back(row);
  }
  e.gradient = gradientAt(x, &e.value);
  trHessian h(n);
  qelBoolean success = qelTRUE;
  f->computeHessian(&x, h, &success, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(success);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> row(n);
    for (std::size_t j = 0; j < n; ++j) {
      row[j] = h.getElement(index[i], index[j], err);
    }
    e.hessian.push_back(row);
  }
  qelKestrum::resetProcessState();
  return e;
}

void expectClose(double want, double got, double tolerance,
                 const std::string& what) {
  EXPECT_NEAR(want, got, tolerance * (1.0 + std::fabs(want))) << what;
}

void expectSame(const Evaluation& want, const Evaluation& got,
                double hessianTolerance, const std::string& what) {
  expectClose(want.value, got.value, 1e-12, what + ": value");
  ASSERT_EQ(want.gradient.size(), got.gradient.size()) << what;
  ASSERT_EQ(want.hessian.size(), got.hessian.size()) << what;
  for (std::size_t i = 0; i < want.gradient.size(); ++i) {
    expectClose(want.gradient[i], got.gradient[i], 1e-11,
                what + ": gradient " + kEstimated[i]);
    for (std::size_t j = 0; j < want.gradient.size(); ++j) {
      expectClose(want.hessian[i][j], got.hessian[i][j], hessianTolerance,
                  what + ": Hessian " + kEstimated[i] + " " + kEstimated[j]);
    }
  }
}

const char* const kDefaults = "[GEV]\ngevAlgo = \"KES\"\n";

}  // namespace

TEST(GeneralizedLinearUtilities, EveryFormHasTheLinearLikelihood) {
  const std::vector<Form> all = forms();
  const Evaluation linear = evaluate(all[0], kDefaults);
  ASSERT_FALSE(linear.gradient.empty());
  EXPECT_TRUE(linear.analyticHessian);
  for (const Form& form : all) {
    SCOPED_TRACE(form.name);
    const Evaluation e = evaluate(form, kDefaults);
    ASSERT_FALSE(e.gradient.empty());
    EXPECT_EQ(form.analyticHessian, e.analyticHessian);
    // The Hessian from finite differences matches the linear form's
    // analytic one to the differences' accuracy.
    expectSame(linear, e, form.analyticHessian ? 1e-11 : 1e-6, form.name);
    for (std::size_t i = 0; i < e.hessian.size(); ++i) {
      for (std::size_t j = 0; j < e.hessian.size(); ++j) {
        expectClose(e.differences[i][j], e.hessian[i][j], 1e-6,
                    std::string("difference ") + kEstimated[i] + " " +
                        kEstimated[j]);
      }
    }
  }
}

// T3 is 17 in some rows: with 17 as the missing-value code, the linear
// utility refuses those rows, while a generalized utility reads the code
// as a number (the load warns), in the flat pass over the rows as in the
// expression.
TEST(GeneralizedLinearUtilities, AMissingValueCodeIsANumberForThem) {
  ASSERT_NE(std::string::npos, sample().find(" 17 "));
  const std::vector<Form> all = forms();
  const Evaluation linear = evaluate(all[0], kDefaults);
  const std::string withCode = std::string(kDefaults) + "gevMissingValue = 17.0\n";
  for (std::size_t f = 1; f < all.size(); ++f) {
    SCOPED_TRACE(all[f].name);
    const Evaluation e = evaluate(all[f], withCode);
    expectSame(linear, e, all[f].analyticHessian ? 1e-11 : 1e-6,
               all[f].name);
  }
}

// `kestrum` on the linear form and on two generalized ones: the same
// estimates, standard errors and robust standard errors, the
// variance-covariance matrix from the analytic Hessian for the linear form
// only, from finite differences for the generalized ones, linear in their
// coefficients or not.
TEST(GeneralizedLinearUtilities, EstimatesAndStandardErrorsAreTheLinearOnes) {
  const std::vector<Form> all = forms();
  const std::set<std::string> names(kEstimated.begin(), kEstimated.end());
  const std::filesystem::path top = std::filesystem::current_path();
  std::vector<kestrumtest::Report> reports;
  std::vector<std::string> texts;
  for (std::size_t f : {0u, 2u, 5u, 6u}) {
    const std::string dir = "estimate" + std::to_string(f);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    kestrumtest::writeFile("g.mod", all[f].model);
    kestrumtest::writeFile("g.dat", sample());
    kestrumtest::writeFile("g.par",
                           std::string(kDefaults) +
                               "gevSignificantDigitsParameters = 15\n"
                               "gevDecimalDigitsStats = 10\n"
                               "[BasicTrustRegion]\nBTRTolerance = 1e-10\n");
    EXPECT_EQ(0, kestrumtest::runKestrum("g g.dat"))
        << kestrumtest::readFile("out.txt");
    reports.push_back(kestrumtest::readReport("g.rep", names));
    texts.push_back(kestrumtest::readFile("g.rep"));
    std::filesystem::current_path(top);
  }
  EXPECT_NE(std::string::npos,
            texts[0].find("Variance-covariance: from analytical hessian"));
  for (std::size_t r = 1; r < texts.size(); ++r) {
    EXPECT_NE(std::string::npos,
              texts[r].find("Variance-covariance: from finite difference "
                            "hessian"))
        << r;
  }
  // The report shows the utilities as their expressions write them.
  EXPECT_NE(std::string::npos, texts[1].find("-(-(ASC1 ))"));
  for (std::size_t r = 1; r < reports.size(); ++r) {
    SCOPED_TRACE(r);
    const double tolerance = 1e-5;
    expectClose(reports[0].finalLogLikelihood, reports[r].finalLogLikelihood,
                1e-12, "final log-likelihood");
    for (const std::string& name : kEstimated) {
      const kestrumtest::Reported& want = reports[0].parameters.at(name);
      const kestrumtest::Reported& got = reports[r].parameters.at(name);
      expectClose(want.value, got.value, 1e-7, name);
      expectClose(want.stdErr, got.stdErr, tolerance, name + " std err");
      expectClose(want.robustStdErr, got.robustStdErr, tolerance,
                  name + " robust std err");
    }
  }
}
