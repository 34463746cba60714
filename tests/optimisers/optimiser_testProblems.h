/*
 * Holds small optimisation problems in memory and serves them through the qelNonLinearProblem
 * interface. Tests fill the public bounds and lists directly, and the overrides read those members
 * at the time of the call, so later edits take effect at once. Nonlinear functions are lent as raw
 * pointers while the problem keeps ownership, so it must outlive their use; linear rows and bounds
 * are returned by value. The factory functions fill in one known problem apiece but store no
 * starting point, which the test has to supply.
 */
#ifndef KESTRUM_TEST_OPTIMISER_PROBLEMS_H
#define KESTRUM_TEST_OPTIMISER_PROBLEMS_H

// A constrained problem assembled in the test: an objective, box bounds,
// nonlinear equalities and inequalities, linear equalities and
// inequalities, each list filled directly. Getters can be made to fail.
// The Hock-Schittkowski problems 28 and 35 and Rosenbrock's function are
// built from it.

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "../trustregion/trTestFunction.h"
#include "qelErrOutOfRange.h"
#include "qelNonLinearProblem.h"

class TestProblem : public qelNonLinearProblem {
 public:
  // Coefficients a and right-hand side b of one row: a.x = b in linEq, a.x <= b in linIneq.
  typedef std::pair<trVector, qelReal> Linear;

  // Starts with both bounds at the extreme reals, so a variable is free until a test narrows it.
  // The objective stays null until it is set.
  explicit TestProblem(unsigned long n)
      : dimension(n), lower(n, -qelMaxReal), upper(n, qelMaxReal) {}

  unsigned long nVariables() override { return dimension; }
  unsigned long nNonLinearIneq() override { return nonLinIneq.size(); }
  unsigned long nNonLinearEq() override { return nonLinEq.size(); }
  unsigned long nLinearIneq() override { return linIneq.size(); }
  unsigned long nLinearEq() override { return linEq.size(); }
  trVector getLowerBounds(qelError*& err) override {
    // A simulated failure only sets err and still returns the stored bounds, so the caller has to
    // look at err, not at the result. On success err is left as it came in. Nothing here keeps the
    // new error object, so releasing it falls to the receiver.
    if (failLowerBounds) err = new qelErrMiscError("no lower bounds");
    return lower;
  }
  trVector getUpperBounds(qelError*& err) override {
    if (failUpperBounds) err = new qelErrMiscError("no upper bounds");
    return upper;
  }
  trFunction* getObjective(qelError*& err) override {
    if (failObjective) err = new qelErrMiscError("no objective");
    return objective.get();
  }
  trFunction* getNonLinInequality(unsigned long i, qelError*& err) override {
    // Indices count from 0, so with one constraint i = 1 is already refused, giving an error and a
    // null pointer.
    if (i >= nonLinIneq.size()) return outOfRange<trFunction*>(i, err, 0);
    return nonLinIneq[i].get();
  }
  trFunction* getNonLinEquality(unsigned long i, qelError*& err) override {
    if (i >= nonLinEq.size()) return outOfRange<trFunction*>(i, err, 0);
    return nonLinEq[i].get();
  }
  Linear getLinInequality(unsigned long i, qelError*& err) override {
    // The result for a bad index is a default pair, whose coefficient vector is empty; reading it
    // like a real row would run past its end.
    if (i >= linIneq.size()) return outOfRange<Linear>(i, err, Linear());
    return linIneq[i];
  }
  Linear getLinEquality(unsigned long i, qelError*& err) override {
    if (i >= linEq.size()) return outOfRange<Linear>(i, err, Linear());
    return linEq[i];
  }
  qelString getProblemName() override { return "test problem"; }

  unsigned long dimension;
  trVector lower;
  trVector upper;
  std::unique_ptr<TestFunction> objective;
  // Growing the list moves only the owning pointers, so a function pointer handed out earlier
  // stays valid until its entry is removed or replaced.
  std::vector<std::unique_ptr<TestFunction>> nonLinIneq;
  std::vector<std::unique_ptr<TestFunction>> nonLinEq;
  std::vector<Linear> linIneq;
  std::vector<Linear> linEq;
  bool failLowerBounds = false;
  bool failUpperBounds = false;
  bool failObjective = false;

 private:
  // Callers spell out T because a literal 0 would otherwise be deduced as int instead of a null
  // function pointer.
  template <class T>
  T outOfRange(unsigned long i, qelError*& err, T empty) {
    err = new qelErrOutOfRange<unsigned long>(i, 0, 0);
    return empty;
  }
};

// HS 28: (x0 + x1)^2 + (x1 + x2)^2 with x0 + 2 x1 + 3 x2 = 1, from
// (-4, 1, 1); minimum 0 at (0.5, -0.5, 0.5).
inline std::unique_ptr<TestProblem> makeHs28() {
  std::unique_ptr<TestProblem> p(new TestProblem(3));
  p->objective.reset(new TestFunction(
      3,
      [](const trVector& x) {
        return (x[0] + x[1]) * (x[0] + x[1]) + (x[1] + x[2]) * (x[1] + x[2]);
      },
      [](const trVector& x) {
        const qelReal a = 2.0 * (x[0] + x[1]);
        const qelReal b = 2.0 * (x[1] + x[2]);
        // x1 occurs in both squares and so collects both terms. At (-4, 1, 1), a = -6 and b = 4,
        // which gives (-6, -2, 4).
        return trVector{a, a + b, b};
      }));
  p->linEq.push_back(TestProblem::Linear(trVector{1.0, 2.0, 3.0}, 1.0));
  return p;
}

// HS 35: 9 - 8x0 - 6x1 - 4x2 + 2x0^2 + 2x1^2 + x2^2 + 2x0x1 + 2x0x2 with
// x0 + x1 + 2x2 <= 3 and x >= 0, from (0.5, 0.5, 0.5); minimum 1/9 at
// (4/3, 7/9, 4/9), where the inequality is active with multiplier 2/9.
inline std::unique_ptr<TestProblem> makeHs35() {
  std::unique_ptr<TestProblem> p(new TestProblem(3));
  p->objective.reset(new TestFunction(
      3,
      [](const trVector& x) {
        return 9.0 - 8.0 * x[0] - 6.0 * x[1] - 4.0 * x[2] +
               2.0 * x[0] * x[0] + 2.0 * x[1] * x[1] + x[2] * x[2] +
               2.0 * x[0] * x[1] + 2.0 * x[0] * x[2];
      },
      [](const trVector& x) {
        // At the minimum this is (-2/9, -2/9, -4/9), that is -2/9 times the row (1, 1, 2), which
        // confirms the multiplier 2/9.
        return trVector{-8.0 + 4.0 * x[0] + 2.0 * x[1] + 2.0 * x[2],
                        -6.0 + 4.0 * x[1] + 2.0 * x[0],
                        -4.0 + 2.0 * x[2] + 2.0 * x[0]};
      }));
  p->linIneq.push_back(TestProblem::Linear(trVector{1.0, 1.0, 2.0}, 3.0));
  p->lower = trVector(3, 0.0);
  return p;
}

// Rosenbrock's function of two variables, unconstrained, minimum at (1, 1).
inline std::unique_ptr<TestProblem> makeRosenbrock() {
  std::unique_ptr<TestProblem> p(new TestProblem(2));
  p->objective.reset(new TestFunction(
      2,
      [](const trVector& x) {
        return 100.0 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) +
               (1.0 - x[0]) * (1.0 - x[0]);
      },
      [](const trVector& x) {
        // Must stay in step with the value above. At (-1.2, 1) the inner difference is -0.44 and
        // the gradient is (-215.6, -88).
        return trVector{-400.0 * x[0] * (x[1] - x[0] * x[0]) -
                            2.0 * (1.0 - x[0]),
                        200.0 * (x[1] - x[0] * x[0])};
      }));
  return p;
}

// A linear function a.x + c as a nonlinear constraint.
inline std::unique_ptr<TestFunction> makeAffine(trVector a, qelReal c) {
  const unsigned long n = a.size();
  // Both lambdas copy what they need, since the function lives on after the parameters are gone.
  // The gradient is a itself at every point.
  return std::unique_ptr<TestFunction>(new TestFunction(
      n,
      [a, c](const trVector& x) {
        qelReal s = c;
        for (unsigned long i = 0; i < a.size(); ++i) s += a[i] * x[i];
        return s;
      },
      [a](const trVector&) { return a; }));
}

#endif
