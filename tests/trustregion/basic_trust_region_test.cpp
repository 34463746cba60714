// The unconstrained trust-region optimiser "BTRA": the pieces of its log
// line, the stopping test, the acceptance rule, convergence on Rosenbrock
// and a quadratic in both Hessian modes, the iteration limit, the failures
// of the start-up and of an iteration, and the rest of its interface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelErrMiscError.h"
#include "qelMaxLikeProblem.h"
#include "qelParameters.h"
#include "trBasicTrustRegionAlgo.h"
#include "trBasicTrustRegionLog.h"
#include "trBounds.h"
#include "trHessian.h"

namespace {

typedef std::vector<trVector> Rows;

// A smooth objective with its analytic gradient and Hessian. Any call of a
// kind (counted from 1 per kind) can be made to fail numerically or to
// store an error.
class Smooth : public trFunction {
 public:
  typedef std::function<qelReal(const trVector&)> Value;
  typedef std::function<trVector(const trVector&)> Gradient;
  typedef std::function<Rows(const trVector&)> Hessian;

  Smooth(unsigned long n, Value f, Gradient g, Hessian h)
      : n(n), f(std::move(f)), g(std::move(g)), h(std::move(h)) {}

  qelReal getFunction(trVector* x, qelBoolean* success,
                      qelError*& err) override {
    ++valueCalls;
    if (fails(valueCalls, failValueAt, errorValueAt, success, err)) {
      return 0.0;
    }
    return f(*x);
  }
  trVector* getGradient(trVector* x, trVector* grad, qelBoolean* success,
                        qelError*& err) override {
    ++gradientCalls;
    if (fails(gradientCalls, failGradientAt, errorGradientAt, success, err)) {
      return NULL;
    }
    *grad = g(*x);
    return grad;
  }
  trHessian* computeHessian(trVector* x, trHessian& m, qelBoolean* success,
                            qelError*& err) override {
    ++hessianCalls;
    if (fails(hessianCalls, failHessianAt, 0, success, err)) {
      return NULL;
    }
    const Rows r = h(*x);
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = 0; j <= i; ++j) m.setElement(i, j, r[i][j], err);
    }
    return &m;
  }
  trVector getHessianTimesVector(trVector*, const trVector*,
                                 qelBoolean* success, qelError*&) override {
    *success = qelFALSE;
    return trVector();
  }
  trHessian* getCheapHessian(trVector*, trHessian&, qelBoolean* success,
                             qelError*&) override {
    *success = qelFALSE;
    return NULL;
  }
  qelBoolean isCheapHessianAvailable() override { return qelFALSE; }
  qelBoolean isGradientAvailable(qelError*&) const override {
    return gradientAvailable;
  }
  qelBoolean isHessianTimesVectorAvailable(qelError*&) const override {
    return qelFALSE;
  }
  qelBoolean isHessianAvailable(qelError*&) const override { return qelTRUE; }
  unsigned long getDimension(qelError*&) const override { return n; }
  void generateCppCode(std::ostream&, qelError*& err) override {
    err = new qelErrMiscError("no code");
  }

  unsigned long n;
  Value f;
  Gradient g;
  Hessian h;
  qelBoolean gradientAvailable = qelTRUE;
  unsigned long failValueAt = 0, failGradientAt = 0, failHessianAt = 0;
  unsigned long errorValueAt = 0, errorGradientAt = 0;
  unsigned long valueCalls = 0, gradientCalls = 0, hessianCalls = 0;

 private:
  static bool fails(unsigned long call, unsigned long numerical,
                    unsigned long error, qelBoolean* success,
                    qelError*& err) {
    if (call == error) {
      err = new qelErrMiscError("evaluation failed");
      return true;
    }
    if (call == numerical) {
      *success = qelFALSE;
      return true;
    }
    *success = qelTRUE;
    return false;
  }
};

// f = 100 (x2 - x1^2)^2 + (1 - x1)^2, minimum 0 at (1, 1).
std::unique_ptr<Smooth> rosenbrock() {
  return std::unique_ptr<Smooth>(new Smooth(
      2,
      [](const trVector& x) {
        const qelReal a = x[1] - x[0] * x[0], b = 1.0 - x[0];
        return 100.0 * a * a + b * b;
      },
      [](const trVector& x) {
        const qelReal a = x[1] - x[0] * x[0];
        return trVector{-400.0 * x[0] * a - 2.0 * (1.0 - x[0]), 200.0 * a};
      },
      [](const trVector& x) {
        return Rows{{1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0, -400.0 * x[0]},
                    {-400.0 * x[0], 200.0}};
      }));
}

// f = x'Ax/2 - b'x with A = [4 1 0; 1 3 1; 0 1 2], b = (1, 2, 3): by hand
// the minimum is at (2/9, 1/9, 13/9) with value -43/18.
std::unique_ptr<Smooth> quadratic() {
  static const Rows a = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
  static const trVector b = {1, 2, 3};
  auto ax = [](const trVector& x) {
    trVector r(3, 0.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i] += a[i][j] * x[j];
    return r;
  };
  return std::unique_ptr<Smooth>(new Smooth(
      3,
      [ax](const trVector& x) {
        const trVector r = ax(x);
        qelReal v = 0.0;
        for (int i = 0; i < 3; ++i) v += 0.5 * x[i] * r[i] - b[i] * x[i];
        return v;
      },
      [ax](const trVector& x) {
        trVector r = ax(x);
        for (int i = 0; i < 3; ++i) r[i] -= b[i];
        return r;
      },
      [](const trVector&) { return a; }));
}

// Standard output redirected into a buffer for the life of the object;
// messages go to a recording screen, not to standard output.
class CapturedOutput {
 public:
  CapturedOutput() : old(std::cout.rdbuf(buffer.rdbuf())) {}
  ~CapturedOutput() {
    std::cout.rdbuf(old);
    std::cout.copyfmt(std::ios(NULL));
  }
  std::string text() const { return buffer.str(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(buffer.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::ostringstream buffer;
  std::streambuf* old;
};

class BasicTrustRegion : public ::testing::Test {
 protected:
  void SetUp() override { qelParameters::the()->resetProcessState(); }
  void TearDown() override { delete err; }
  qelParameters* settings() { return qelParameters::the(); }
  std::string errorText() { return err == NULL ? "" : err->describe(); }

  ScreenConnection connection;
  qelError* err = NULL;
};

const char* const converged = "Convergence reached...";
const char* const maxIter = "Maximum number of iterations reached";

// An iteration line: gmax, count, radius, status, f(cand), ratio, marks.
const std::regex iterationLine(
    "\\d\\.\\d\\de[+-]\\d\\d +\\d+ \\d\\.\\d\\de[+-]\\d\\d "
    "\\*{4}(NegCurv |OutTrReg|MaxIter |Converg ) "
    "[+-]\\d\\.\\d{7}e[+-]\\d+ [+-](\\d\\.\\d\\de[+-]\\d+|inf) "
    "( - | \\+(  |% |# )?\\+?| \\+ - )");
const std::regex gmaxOnly("\\d\\.\\d\\de[+-]\\d\\d ");

}  // namespace

TEST_F(BasicTrustRegion, LogLinePieces) {
  std::ostringstream os;
  // A first line leaves showpos off for the next one.
  trBasicTrustRegionLog::writeRatio(os, 1.0);
  os.str("");
  trBasicTrustRegionLog::writeGmax(os, 0.5);
  trBasicTrustRegionLog::writeIterationHead(os, 3, 2.0);
  trBasicTrustRegionLog::writeStatus(os, "Converg ");
  trBasicTrustRegionLog::writeCandidateValue(os, 1234.5678);
  trBasicTrustRegionLog::writeRatio(os, 0.95);
  trBasicTrustRegionLog::writeAccepted(os);
  trBasicTrustRegionLog::writeIncreased(os);
  EXPECT_EQ("5.00e-01    3 2.00e+00 ****Converg  +1.2345678e+03 +9.50e-01  ++",
            os.str());
  EXPECT_EQ(64u, os.str().size());

  os.str("");
  trBasicTrustRegionLog::writeGmax(os, 0.5);
  trBasicTrustRegionLog::writeIterationHead(os, 12345, 0.25);
  trBasicTrustRegionLog::writeStatus(os, "OutTrReg");
  trBasicTrustRegionLog::writeCandidateValue(os, qelMaxReal);
  trBasicTrustRegionLog::writeRatio(os, -3.0);
  trBasicTrustRegionLog::writeRejected(os);
  EXPECT_EQ("5.00e-01 12345 2.50e-01 ****OutTrReg +1.7976931e+308 -3.00e+00  - ",
            os.str());
  EXPECT_EQ(57u, std::string(trBasicTrustRegionLog::header()).size());
}

// (x, g, f, BTRTypf, BTRTolerance) -> the gmax field and the verdict.
TEST_F(BasicTrustRegion, StoppingTest) {
  const qelReal nan = std::numeric_limits<qelReal>::quiet_NaN();
  struct Case {
    const char* name;
    trVector x, g;
    qelReal f;
    float typf, tolerance;
    const char* field;
    qelBoolean optimal;
  };
  const Case cases[] = {
      {"scaled by |x|", {-5, 5}, {1, 1}, 10, 1, 6.05545e-06f, "5.00e-01 ",
       qelFALSE},
      {"gmax equal to the tolerance", {-5, 5}, {1, 1}, 10, 1, 0.5f,
       "5.00e-01 ", qelFALSE},
      {"tolerance above gmax", {-5, 5}, {1, 1}, 10, 1, 0.75f, "5.00e-01 ",
       qelTRUE},
      {"typf above |f|, |x| below 1", {0.5, -0.2}, {0.1, -0.3}, -0.5, 2, 0.2f,
       "1.50e-01 ", qelTRUE},
      {"NaN component first", {1, 1}, {nan, 1e-9}, 1, 1, 1.0f, "nan ",
       qelFALSE},
      {"NaN component last", {1, 1}, {1e-9, nan}, 1, 1, 1.0f, "nan ",
       qelFALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings()->setBTRTypf(c.typf);
    settings()->setBTRTolerance(c.tolerance);
    settings()->setBTRMaxIter(0);
    const trVector g = c.g;
    const qelReal f = c.f;
    Smooth fn(2, [f](const trVector&) { return f; },
              [g](const trVector&) { return g; },
              [](const trVector&) { return Rows{{1, 0}, {0, 1}}; });
    trBasicTrustRegionAlgo algo(&fn, c.x, 1.0, err);
    CapturedOutput out;
    algo.run(err);
    ASSERT_EQ(NULL, err) << errorText();
    const std::string runField = out.lines().at(0);
    EXPECT_EQ(c.field, runField);
    EXPECT_EQ(c.optimal, algo.stop(err));
    EXPECT_EQ(NULL, err);
  }
  // No variable: gmax 0, optimal whenever the tolerance is positive.
  Smooth none(0, [](const trVector&) { return 3.0; },
              [](const trVector&) { return trVector(); },
              [](const trVector&) { return Rows(); });
  trBasicTrustRegionAlgo empty(&none, trVector(), 1.0, err);
  CapturedOutput out;
  EXPECT_EQ(qelTRUE, empty.stop(err));
  EXPECT_EQ("0.00e+00 ", out.text());
}

// (model value, ratio, eta1) -> accepted. A step is taken only when the
// model predicts a decrease: the ratio alone would accept the first and the
// last cases, whose f rises (a ratio >= eta1 > 0 over a model value >= 0).
TEST_F(BasicTrustRegion, AcceptanceRule) {
  const qelReal inf = std::numeric_limits<qelReal>::infinity();
  const qelReal nan = std::numeric_limits<qelReal>::quiet_NaN();
  struct Case {
    const char* name;
    qelReal model, ratio, eta1;
    bool accepted;
  };
  const Case cases[] = {
      {"zero model value, higher f", 0.0, inf, 0.01, false},
      {"zero model value, lower f", 0.0, -inf, -2.0, false},
      {"NaN ratio", -1.0, nan, 0.01, false},
      {"ratio equal to eta1", -1.0, 0.01, 0.01, true},
      {"ratio below eta1", -1.0, 0.0099, 0.01, false},
      {"model predicts an increase", 1.0, 5.0, 0.01, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.accepted,
              trBasicTrustRegionAlgo::isAccepted(c.model, c.ratio, c.eta1))
        << c.name;
  }
}

// Rosenbrock from (-1.2, 1): every model matrix and preconditioner reaches
// (1, 1); the log has one well-formed line per iteration, then gmax alone.
TEST_F(BasicTrustRegion, RosenbrockInEveryMode) {
  struct Case {
    const char* name;
    long exact, precond, initWithHessian;
  };
  const Case cases[] = {{"exact", 1, 0, 0},
                        {"exact, preconditioned", 1, 1, 0},
                        {"BFGS", 0, 0, 0},
                        {"BFGS, preconditioned", 0, 1, 0},
                        {"BFGS from the Hessian", 0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings()->setBTRExactHessian(c.exact);
    settings()->setBTRUsePreconditioner(c.precond);
    settings()->setBTRInitQuasiNewtonWithTrueHessian(c.initWithHessian);
    std::unique_ptr<Smooth> fn = rosenbrock();
    std::unique_ptr<trNonLinearAlgo> algo(
        new trBasicTrustRegionAlgo(fn.get(), {-1.2, 1.0}, 1.0, err));
    CapturedOutput out;
    EXPECT_EQ(converged, algo->run(err));
    ASSERT_EQ(NULL, err) << errorText();
    const trVector x = algo->getSolution(err);
    EXPECT_NEAR(1.0, x[0], 1e-4);
    EXPECT_NEAR(1.0, x[1], 1e-4);
    EXPECT_NEAR(0.0, algo->getValueSolution(err), 1e-8);

    const std::vector<std::string> lines = out.lines();
    ASSERT_EQ(algo->nbrIter() + 1, lines.size());
    EXPECT_GT(algo->nbrIter(), 5u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], iterationLine)) << lines[i];
      // The head counts from 1.
      std::istringstream fields(lines[i].substr(9));
      unsigned long count = 0;
      fields >> count;
      EXPECT_EQ(i + 1, count);
      // Secant marks only in BFGS mode.
      if (c.exact) {
        EXPECT_EQ(std::string::npos, lines[i].find("% ")) << lines[i];
        EXPECT_EQ(std::string::npos, lines[i].find("# ")) << lines[i];
      }
    }
    EXPECT_TRUE(std::regex_match(lines.back(), gmaxOnly)) << lines.back();
    // The header went through the message channel, the lines did not.
    EXPECT_EQ(1, connection.screen.count(trBasicTrustRegionLog::header()));
    EXPECT_EQ(0, connection.screen.count("****"));
    EXPECT_EQ(std::string::npos, out.text().find("gmax Iter"));
    connection.screen.lines.clear();
  }
}

// A quadratic with a known minimum; exact mode reaches it in a couple of
// iterations with ratio 1.
TEST_F(BasicTrustRegion, QuadraticMinimum) {
  for (long exact : {1L, 0L}) {
    SCOPED_TRACE(exact);
    settings()->setBTRExactHessian(exact);
    std::unique_ptr<Smooth> fn = quadratic();
    trBasicTrustRegionAlgo algo(fn.get(), {0.0, 0.0, 0.0}, 1.0, err);
    CapturedOutput out;
    EXPECT_EQ(converged, algo.run(err));
    ASSERT_EQ(NULL, err) << errorText();
    const trVector x = algo.getSolution(err);
    EXPECT_NEAR(2.0 / 9.0, x[0], 1e-6);
    EXPECT_NEAR(1.0 / 9.0, x[1], 1e-6);
    EXPECT_NEAR(13.0 / 9.0, x[2], 1e-6);
    EXPECT_NEAR(-43.0 / 18.0, algo.getValueSolution(err), 1e-10);
    if (exact) {
      EXPECT_LE(algo.nbrIter(), 3u);
      // First step to the boundary of the unit region, exact decrease.
      const std::string first = out.lines().at(0);
      EXPECT_NE(std::string::npos, first.find("1.00e+00 ****OutTrReg"))
          << first;
      EXPECT_NE(std::string::npos, first.find(" +1.00e+00  ++")) << first;
      // The Hessian: once at the start, once per accepted step.
      EXPECT_EQ(fn->gradientCalls, fn->hessianCalls);
    }
  }
}

TEST_F(BasicTrustRegion, IterationLimit) {
  settings()->setBTRMaxIter(3);
  std::unique_ptr<Smooth> fn = rosenbrock();
  trBasicTrustRegionAlgo algo(fn.get(), {-1.2, 1.0}, 1.0, err);
  {
    CapturedOutput out;
    EXPECT_EQ(maxIter, algo.run(err));
    const std::vector<std::string> lines = out.lines();
    ASSERT_EQ(4u, lines.size());
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], iterationLine)) << lines[i];
    }
    EXPECT_EQ(3u, algo.nbrIter());
    // One value per candidate and at the start; a gradient per accepted
    // candidate and at the start.
    EXPECT_EQ(4u, fn->valueCalls);
  }
  settings()->setBTRMaxIter(0);
  trBasicTrustRegionAlgo still(fn.get(), {-1.2, 1.0}, 1.0, err);
  CapturedOutput out;
  EXPECT_EQ(maxIter, still.run(err));
  EXPECT_EQ(0u, still.nbrIter());
  EXPECT_EQ((trVector{-1.2, 1.0}), still.getSolution(err));
  ASSERT_EQ(1u, out.lines().size());
  EXPECT_TRUE(std::regex_match(out.lines()[0], gmaxOnly));
  EXPECT_EQ(NULL, err);
}

// f = 1 + 5e6 x^2 from x = 1e-12, where the gradient 1e-5 fails the
// relative test but f(x) = 1 + 5e-18 rounds to f(0) = 1: every candidate
// is rejected and the radius halves with the step. The run ends when it
// falls below BTRMinTRRadius, at the start, in a few iterations, not at
// the iteration limit with a radius of 0 and ratios 0 / 0.
TEST_F(BasicTrustRegion, StepsLostInRoundingEndOnTheSmallestRadius) {
  for (long exact : {1L, 0L}) {
    SCOPED_TRACE(exact);
    settings()->setBTRExactHessian(exact);
    Smooth fn(
        1, [](const trVector& x) { return 1.0 + 5e6 * x[0] * x[0]; },
        [](const trVector& x) { return trVector{1e7 * x[0]}; },
        [](const trVector&) { return Rows{{1e7}}; });
    trBasicTrustRegionAlgo algo(&fn, {1e-12}, 1.0, err);
    CapturedOutput out;
    EXPECT_EQ("Radius of the trust region is too small", algo.run(err));
    ASSERT_EQ(NULL, err) << errorText();
    EXPECT_LE(algo.nbrIter(), 10u);
    EXPECT_FALSE(algo.reachedIterationLimit());
    EXPECT_EQ((trVector{1e-12}), algo.getSolution(err));
    EXPECT_EQ(std::string::npos, out.text().find("nan")) << out.text();
  }
}

// Candidates the objective cannot evaluate: no value is a rejection with
// the largest double on the line; no gradient is a rejection even with a
// negative eta1, and the point and the BFGS matrix stay.
TEST_F(BasicTrustRegion, CandidatesThatFail) {
  settings()->setBTRMaxIter(1);
  {
    std::unique_ptr<Smooth> fn = quadratic();
    fn->failValueAt = 2;
    trBasicTrustRegionAlgo algo(fn.get(), {0.0, 0.0, 0.0}, 1.0, err);
    CapturedOutput out;
    EXPECT_EQ(maxIter, algo.run(err));
    const std::string line = out.lines().at(0);
    EXPECT_NE(std::string::npos, line.find(" +1.7976931e+308 ")) << line;
    EXPECT_EQ(" - ", line.substr(line.size() - 3)) << line;
    EXPECT_EQ((trVector{0.0, 0.0, 0.0}), algo.getSolution(err));
  }
  settings()->setBTREta1(-2.0f);
  settings()->setBTRMaxIter(2);
  std::unique_ptr<Smooth> fn = quadratic();
  fn->failGradientAt = 2;
  trBasicTrustRegionAlgo algo(fn.get(), {0.0, 0.0, 0.0}, 1.0, err);
  CapturedOutput out;
  EXPECT_EQ(maxIter, algo.run(err));
  ASSERT_EQ(NULL, err) << errorText();
  const std::vector<std::string> lines = out.lines();
  ASSERT_EQ(3u, lines.size());
  // " +" then " - ", no secant mark between them.
  EXPECT_EQ(" + - ", lines[0].substr(lines[0].size() - 5)) << lines[0];
  EXPECT_EQ(std::string::npos, lines[0].find(" +  ")) << lines[0];
  // The second iteration starts from the same point with half the step's
  // length as radius (the first step reached the unit boundary).
  EXPECT_NE(std::string::npos, lines[1].find("    2 5.00e-01 ")) << lines[1];
  // The BFGS matrix is still the identity: the second step is -g = b cut
  // at the radius.
  const trVector x = algo.getSolution(err);
  const qelReal t = 0.5 / std::sqrt(14.0);
  EXPECT_NEAR(1.0 * t, x[0], 1e-12);
  EXPECT_NEAR(2.0 * t, x[1], 1e-12);
  EXPECT_NEAR(3.0 * t, x[2], 1e-12);
}

// Every failure of the start-up ends the run with "UNKNOWN", one warning
// with the error's text and the error in err; nothing after it is asked.
TEST_F(BasicTrustRegion, StartUpFailures) {
  struct Case {
    const char* name;
    long exact, initWithHessian;
    std::function<void(Smooth&)> arrange;
    const char* text;
    unsigned long gradientCalls, hessianCalls;
  };
  const Case cases[] = {
      {"no value", 1, 0, [](Smooth& f) { f.failValueAt = 1; },
       "Error: Numerical problem during function computation at the "
       "starting point",
       0, 0},
      {"value error", 1, 0, [](Smooth& f) { f.errorValueAt = 1; },
       "Error: evaluation failed", 0, 0},
      {"no gradient offered", 1, 0,
       [](Smooth& f) { f.gradientAvailable = qelFALSE; },
       "Error: Gradient is unavailable", 0, 0},
      {"no gradient", 1, 0, [](Smooth& f) { f.failGradientAt = 1; },
       "Error: Numerical problem during gradient computation at the "
       "starting point",
       1, 0},
      {"gradient error", 1, 0, [](Smooth& f) { f.errorGradientAt = 1; },
       "Error: evaluation failed", 1, 0},
      {"no exact Hessian", 1, 0, [](Smooth& f) { f.failHessianAt = 1; },
       "Error: Numerical problem during hessian computation at the "
       "starting point",
       1, 1},
      {"no starting Hessian for BFGS", 0, 1,
       [](Smooth& f) { f.failHessianAt = 1; },
       "Error: Numerical problem during hessian computation at the "
       "starting point",
       1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings()->setBTRExactHessian(c.exact);
    settings()->setBTRInitQuasiNewtonWithTrueHessian(c.initWithHessian);
    std::unique_ptr<Smooth> fn = rosenbrock();
    c.arrange(*fn);
    trBasicTrustRegionAlgo algo(fn.get(), {-1.2, 1.0}, 1.0, err);
    ASSERT_EQ(NULL, err);
    connection.screen.lines.clear();
    CapturedOutput out;
    EXPECT_EQ("UNKNOWN", algo.run(err));
    EXPECT_EQ(c.text, errorText());
    EXPECT_EQ(1, connection.screen.count(c.text));
    EXPECT_EQ(c.gradientCalls, fn->gradientCalls);
    EXPECT_EQ(c.hessianCalls, fn->hessianCalls);
    EXPECT_EQ("", out.text());
    EXPECT_EQ(0u, algo.nbrIter());
    delete err;
    err = NULL;
  }
  // An error already pending: the same object stays, nothing is evaluated.
  std::unique_ptr<Smooth> fn = rosenbrock();
  trBasicTrustRegionAlgo algo(fn.get(), {-1.2, 1.0}, 1.0, err);
  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  EXPECT_EQ("UNKNOWN", algo.run(err));
  EXPECT_EQ(pending, err);
  EXPECT_EQ(0u, fn->valueCalls);
}

// Failures inside an iteration: "UNKNOWN", the error in err, the line
// left open after its last piece, the point of the last accepted step.
TEST_F(BasicTrustRegion, IterationFailures) {
  struct Case {
    const char* name;
    long exact;
    std::function<void(Smooth&)> arrange;
    const char* text;
    const char* lineEnd;
    bool moved;
  };
  const Case cases[] = {
      {"Hessian at the new point", 1, [](Smooth& f) { f.failHessianAt = 2; },
       "Error: Numerical error in hessian computation", " +", true},
      {"gradient error at the candidate", 0,
       [](Smooth& f) { f.errorGradientAt = 2; }, "Error: evaluation failed",
       " +", false},
      {"value error at the candidate", 0,
       [](Smooth& f) { f.errorValueAt = 2; }, "Error: evaluation failed",
       "****OutTrReg ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings()->setBTRExactHessian(c.exact);
    std::unique_ptr<Smooth> fn = quadratic();
    c.arrange(*fn);
    trBasicTrustRegionAlgo algo(fn.get(), {0.0, 0.0, 0.0}, 1.0, err);
    CapturedOutput out;
    EXPECT_EQ("UNKNOWN", algo.run(err));
    EXPECT_EQ(c.text, errorText());
    delete err;
    err = NULL;
    EXPECT_EQ(1u, algo.nbrIter());
    EXPECT_EQ(c.moved, algo.getSolution(err) != trVector(3, 0.0));
    const std::string text = out.text();
    EXPECT_EQ(std::string::npos, text.find('\n')) << text;
    const std::string end = c.lineEnd;
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(end, text.substr(text.size() - end.size())) << text;
  }
}

// Built from a problem, as the run driver does: the objective and the
// radius come from the problem and the settings, the bounds are not used
// (the upper bound 0.5 on x1 does not stop the run at (1, 1)).
TEST_F(BasicTrustRegion, FromAProblem) {
  settings()->setBTRExactHessian(1);
  settings()->setBTRInitRadius(0.1f);
  std::unique_ptr<Smooth> fn = rosenbrock();
  trBounds bounds({-10.0, -10.0}, {0.5, 10.0}, err);
  ASSERT_EQ(NULL, err);
  qelMaxLikeProblem problem(fn.get(), &bounds);
  std::unique_ptr<trNonLinearAlgo> algo(
      new trBasicTrustRegionAlgo(&problem, err));
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(0, connection.screen.count("No problem specified"));
  EXPECT_EQ(trVector(), algo->getSolution(err));
  algo->defineStartingPoint({-1.2, 1.0});
  EXPECT_EQ("BTRA", algo->getName());
  CapturedOutput out;
  EXPECT_EQ(converged, algo->run(err));
  ASSERT_EQ(NULL, err) << errorText();
  // The first line shows the radius of the setting, widened from a float.
  EXPECT_NE(std::string::npos, out.lines().at(0).find("    1 1.00e-01 "));
  const trVector x = algo->getSolution(err);
  EXPECT_NEAR(1.0, x[0], 1e-4);
  EXPECT_NEAR(1.0, x[1], 1e-4);
  EXPECT_EQ((trVector{0.0, 0.0}), algo->getLowerBoundsLambda());
  EXPECT_EQ((trVector{0.0, 0.0}), algo->getUpperBoundsLambda());
  EXPECT_EQ(2, connection.screen.count("Not yet implemented"));
  EXPECT_EQ(0, static_cast<trBasicTrustRegionAlgo*>(algo.get())
                   ->getTermStatus());
}

// Null problem, a problem without objective, a null objective: an error
// naming the missing type; the object is only destroyed.
TEST_F(BasicTrustRegion, MissingProblemOrObjective) {
  {
    trBasicTrustRegionAlgo algo(static_cast<qelNonLinearProblem*>(NULL), err);
    EXPECT_EQ("Error: Pointer to qelNonLinearProblem is NULL. ", errorText());
    EXPECT_EQ(1, connection.screen.count("No problem specified"));
    EXPECT_EQ(0, algo.getTermStatus());
    EXPECT_EQ(0u, algo.nbrIter());
  }
  delete err;
  err = NULL;
  {
    trBounds bounds(2);
    qelMaxLikeProblem problem(NULL, &bounds);
    trBasicTrustRegionAlgo algo(&problem, err);
    EXPECT_EQ("Error: Pointer to trFunction is NULL. ", errorText());
  }
  delete err;
  err = NULL;
  trBasicTrustRegionAlgo algo(static_cast<trFunction*>(NULL), {1.0}, 1.0,
                              err);
  EXPECT_EQ("Error: Pointer to trFunction is NULL. ", errorText());
  delete err;
  err = NULL;
  EXPECT_EQ(0.0, algo.getValueSolution(err));
  EXPECT_EQ("Error: Pointer to qelFunction is NULL. ", errorText());
  delete err;
  err = NULL;
  EXPECT_EQ("UNKNOWN", algo.run(err));
  EXPECT_EQ("Error: Pointer to trFunction is NULL. ", errorText());
}

TEST_F(BasicTrustRegion, ValueAtTheSolution) {
  std::unique_ptr<Smooth> fn = quadratic();
  trBasicTrustRegionAlgo algo(fn.get(), {1.0, 0.0, 0.0}, 1.0, err);
  EXPECT_EQ(1.0, algo.getValueSolution(err));  // 4/2 - 1
  EXPECT_EQ(1.0, algo.getValueSolution(err));
  EXPECT_EQ(2u, fn->valueCalls);
  fn->failValueAt = 3;
  EXPECT_EQ(0.0, algo.getValueSolution(err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(1, connection.screen.count(
                   "**** Numerical problem in function evaluation"));
  fn->errorValueAt = 4;
  EXPECT_EQ(0.0, algo.getValueSolution(err));
  EXPECT_EQ("Error: evaluation failed", errorText());
}

// A second run on one object starts again from the point the first one
// reached, with a new BFGS matrix and preconditioner.
TEST_F(BasicTrustRegion, SecondRun) {
  settings()->setBTRUsePreconditioner(1);
  std::unique_ptr<Smooth> fn = rosenbrock();
  trBasicTrustRegionAlgo algo(fn.get(), {-1.2, 1.0}, 1.0, err);
  CapturedOutput out;
  EXPECT_EQ(converged, algo.run(err));
  const trVector first = algo.getSolution(err);
  EXPECT_EQ(converged, algo.run(err));
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(0u, algo.nbrIter());
  EXPECT_EQ(first, algo.getSolution(err));
}
