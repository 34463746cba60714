/*
 * Supplies small objective functions, a constraint wrapper, a log reader and dense matrix routines
 * whose results can be checked by hand. The functions plug into the library through trFunction:
 * the base class answers the optional queries, and the derived ones supply value, gradient and
 * Hessian. The quadratic and the logit share state with the base through bhhh, which getGradient
 * writes and getCheapHessian later reads, so the cheap Hessian belongs to the point of the last
 * gradient and not to the point passed in. Matrix sizes are not checked anywhere, so callers have
 * to pass consistent ones.
 */
#ifndef KESTRUM_TEST_ESTIMATION_HELPERS_H
#define KESTRUM_TEST_ESTIMATION_HELPERS_H

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelMyMatrix.h"
#include "testSupport.h"
#include "trFunction.h"
#include "trHessian.h"

namespace esttest {

typedef std::vector<std::vector<double> > Dense;

// Messages written to the log file since the watch was made.
class LogWatch {
 public:
  // The display singleton is requested before the size is taken, so that anything its creation
  // writes to the log falls before the mark and is not counted as new.
  LogWatch() {
    qelDisplay::the();
    start = kestrumtest::readFile(qelFileNames::the()->getLogFile()).size();
  }
  // Rereads the whole log at each call. The size test also covers a log that has become shorter
  // than the mark, where substr would throw.
  std::string text() const {
    std::string all = kestrumtest::readFile(qelFileNames::the()->getLogFile());
    return (all.size() > start) ? all.substr(start) : std::string();
  }
  bool has(const std::string& what) const {
    return text().find(what) != std::string::npos;
  }

 private:
  std::string::size_type start;
};

// Base of the test functions: the optional parts of trFunction.
class FunctionBase : public trFunction {
 public:
  explicit FunctionBase(unsigned long n) : dimension(n) {}
  trVector getHessianTimesVector(trVector*, const trVector*,
                                 qelBoolean* success, qelError*&) override {
    *success = qelFALSE;
    return trVector();
  }
  qelBoolean isGradientAvailable(qelError*&) const override { return qelTRUE; }
  qelBoolean isHessianTimesVectorAvailable(qelError*&) const override {
    return qelFALSE;
  }
  qelBoolean isHessianAvailable(qelError*&) const override {
    return hessianAvailable;
  }
  unsigned long getDimension(qelError*&) const override { return dimension; }
  void generateCppCode(std::ostream&, qelError*& err) override {
    err = new qelErrMiscError("no code");
  }
  trHessian* getCheapHessian(trVector*, trHessian& h, qelBoolean* success,
                             qelError*& err) override {
    // Only the upper triangle, j >= i, is handed over; entries of bhhh below the diagonal are
    // ignored here.
    for (unsigned long i = 0; i < dimension; ++i) {
      for (unsigned long j = i; j < dimension; ++j) {
        h.setElement(i, j, bhhh[i][j], err);
      }
    }
    *success = qelTRUE;
    return &h;
  }
  qelBoolean isCheapHessianAvailable() override { return qelTRUE; }

  unsigned long dimension;
  // Public so that a test can withdraw the exact Hessian; computeHessian itself does not consult
  // it.
  qelBoolean hessianAvailable = qelTRUE;
  // Kept by the last gradient evaluation, as the minimised function does.
  Dense bhhh;
};

// f(x) = 1/2 (x - c)' H (x - c) + l'x with an exact Hessian and a fixed
// BHHH matrix (l empty: no linear term).
class Quadratic : public FunctionBase {
 public:
  // h must be symmetric: grad multiplies by its full rows, while computeHessian passes on the
  // upper triangle alone.
  Quadratic(const Dense& h, const std::vector<double>& c, const Dense& b)
      : FunctionBase(h.size()), H(h), centre(c), B(b) {
    // Zeros of full size give getCheapHessian entries to read before the first gradient; B
    // replaces them only in getGradient.
    bhhh = Dense(dimension, std::vector<double>(dimension, 0.0));
  }
  qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
    trVector g = grad(*x);
    double f = 0.0;
    for (unsigned long i = 0; i < dimension; ++i) {
      const double l = i < linear.size() ? linear[i] : 0.0;
      // g includes the linear term, so l is taken off to leave H (x - c), and l then multiplies x
      // itself, not x - c. In one dimension with H = 2, c = 1, l = 3 and x = 2, g is 5 and f = 0.5
      // * 1 * (5 - 3) + 3 * 2 = 7.
      f += 0.5 * ((*x)[i] - centre[i]) * (g[i] - l) + l * (*x)[i];
    }
    *success = qelTRUE;
    return f;
  }
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*&) override {
    *g = grad(*x);
    bhhh = B;
    // Counts requests through the interface only: getFunction calls grad directly and leaves the
    // count alone.
    ++gradientCalls;
    *success = qelTRUE;
    return g;
  }
  trHessian* computeHessian(trVector*, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    for (unsigned long i = 0; i < dimension; ++i) {
      for (unsigned long j = i; j < dimension; ++j) {
        h.setElement(i, j, H[i][j], err);
      }
    }
    ++hessianCalls;
    *success = qelTRUE;
    return &h;
  }
  trVector grad(const trVector& x) const {
    trVector g(dimension, 0.0);
    for (unsigned long i = 0; i < dimension; ++i) {
      for (unsigned long j = 0; j < dimension; ++j) {
        g[i] += H[i][j] * (x[j] - centre[j]);
      }
      if (i < linear.size()) g[i] += linear[i];
    }
    return g;
  }
  Dense H;
  std::vector<double> centre;
  std::vector<double> linear;
  Dense B;
  int gradientCalls = 0;
  int hessianCalls = 0;
};

// Minus the log-likelihood of a binary logit, P(y = 1) = 1 / (1 +
// exp(-beta'z)); its Hessian comes from finite differences of the
// gradient, its cheap Hessian is the BHHH matrix of the last gradient.
class BinaryLogit : public FunctionBase {
 public:
  // Takes the dimension from the first row, so at least one row is needed, and choices must hold
  // one entry per row.
  BinaryLogit(const Dense& rows, const std::vector<double>& choices)
      : FunctionBase(rows[0].size()), z(rows), y(choices) {
    bhhh = Dense(dimension, std::vector<double>(dimension, 0.0));
  }
  double probability(const trVector& beta, unsigned long r) const {
    double v = 0.0;
    for (unsigned long k = 0; k < dimension; ++k) v += beta[k] * z[r][k];
    return 1.0 / (1.0 + std::exp(-v));
  }
  qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
    double f = 0.0;
    for (unsigned long r = 0; r < z.size(); ++r) {
      const double p = probability(*x, r);
      // With y at 0 or 1 a single logarithm carries weight; a row with p = 0.5 adds log 2, about
      // 0.693, either way.
      f -= y[r] * std::log(p) + (1.0 - y[r]) * std::log(1.0 - p);
    }
    *success = qelTRUE;
    return f;
  }
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*&) override {
    g->assign(dimension, 0.0);
    // Cleared at each call, since the loop below accumulates over the rows.
    bhhh = Dense(dimension, std::vector<double>(dimension, 0.0));
    for (unsigned long r = 0; r < z.size(); ++r) {
      const double residual = y[r] - probability(*x, r);
      for (unsigned long k = 0; k < dimension; ++k) {
        (*g)[k] -= residual * z[r][k];
        for (unsigned long l = 0; l < dimension; ++l) {
          // Outer product of the row's score with itself, in which the sign of the residual drops
          // out. For y = 1, p = 0.5 and z = 2, the gradient gets -1 and this entry 0.25 * 4 = 1.
          bhhh[k][l] += residual * residual * z[r][k] * z[r][l];
        }
      }
    }
    *success = qelTRUE;
    return g;
  }
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    // Any getGradient call made during the differencing overwrites bhhh with the matrix of a
    // shifted point, so a cheap Hessian meant for x needs a fresh gradient at x first.
    return computeFinDiffHessian(x, h, success, err);
  }
  Dense z;
  std::vector<double> y;
};

// A constraint h(x) given by two plain functions.
class Constraint : public FunctionBase {
 public:
  typedef std::function<double(const trVector&)> Value;
  typedef std::function<trVector(const trVector&)> Gradient;
  // The functions are stored as given: whatever a lambda captures by reference has to outlive the
  // constraint. Nothing compares g with v, so the caller answers for their agreement.
  Constraint(unsigned long n, Value v, Gradient g)
      : FunctionBase(n), value(v), gradient(g) {}
  qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
    *success = qelTRUE;
    return value(*x);
  }
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*&) override {
    *g = gradient(*x);
    *success = qelTRUE;
    return g;
  }
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    return computeFinDiffHessian(x, h, success, err);
  }
  Value value;
  Gradient gradient;
};

// The inverse of a 2 x 2 matrix: the diagonal swapped, the other entries negated, all over the
// determinant, which must not be zero. [[2, 1], [1, 1]] has determinant 1 and gives [[1, -1], [-1,
// 2]].
inline Dense inverse2(const Dense& a) {
  const double det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  return {{a[1][1] / det, -a[0][1] / det}, {-a[1][0] / det, a[0][0] / det}};
}

// The inverse of a 3 x 3 matrix by its cofactors.
inline Dense inverse3(const Dense& a) {
  Dense c(3, std::vector<double>(3, 0.0));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Rows follow j and columns follow i, which transposes the cofactors as the inverse
      // requires. Taking the indices cyclically builds in the alternating sign: for i = 0, j = 1
      // the entry is a21 a02 - a22 a01, already negated.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3;
      const int c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      c[i][j] = a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
    }
  }
  // Expands along the first row of a, using the first column of c while it still holds undivided
  // cofactors; the division below must therefore come after.
  const double det = a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0];
  for (auto& row : c)
    for (double& e : row) e /= det;
  return c;
}

// The matrix product a b. b needs at least one row, as its first one sets the width of the result,
// and each row of a needs an entry for every row of b.
inline Dense product(const Dense& a, const Dense& b) {
  Dense c(a.size(), std::vector<double>(b[0].size(), 0.0));
  for (unsigned long i = 0; i < a.size(); ++i)
    for (unsigned long j = 0; j < b[0].size(); ++j)
      for (unsigned long k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

}  // namespace esttest

#endif
