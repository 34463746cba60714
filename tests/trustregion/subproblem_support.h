#ifndef KESTRUM_TEST_SUBPROBLEM_SUPPORT_H
#define KESTRUM_TEST_SUBPROBLEM_SUPPORT_H

// Shared pieces of the subproblem-solver tests: error texts, Hessians from
// rows, an operator that counts its products, and an independent model
// value.

#include <ostream>
#include <string>
#include <vector>

#include "qelErrMiscError.h"
#include "trHessian.h"
#include "trMatrixVector.h"
#include "trPrecond.h"

namespace subproblemtest {

typedef std::vector<std::vector<double> > Rows;

// The description of the error held in err ("" when none), which it frees.
inline std::string takeError(qelError*& err) {
  if (err == nullptr) return "";
  std::string text = err->describe();
  delete err;
  err = nullptr;
  return text;
}

// A Hessian from the lower triangle of full rows.
inline trHessian hessian(const Rows& rows) {
  trHessian h(rows.size());
  qelError* err = nullptr;
  for (unsigned long i = 0; i < rows.size(); ++i)
    for (unsigned long j = 0; j <= i; ++j) h.setElement(i, j, rows[i][j], err);
  return h;
}

// g's + s'As / 2 with A given by full rows, summed independently of the
// solvers.
inline double model(const Rows& a, const trVector& g, const trVector& s) {
  double value = 0.0;
  for (unsigned long i = 0; i < s.size(); ++i) {
    value += g[i] * s[i];
    for (unsigned long j = 0; j < s.size(); ++j)
      value += 0.5 * s[i] * a[i][j] * s[j];
  }
  return value;
}

// A dense operator given by full rows (not necessarily symmetric) that
// counts its products. Only the product is meant to be used.
class CountingMatrix : public trMatrixVector {
 public:
  explicit CountingMatrix(const Rows& rows) : rows(rows) {}
  trVector operator()(const trVector& v, qelError*& err) override {
    if (err != nullptr) return trVector();
    if (v.size() != rows.size()) {
      err = new qelErrMiscError("Incompatible sizes");
      return trVector();
    }
    ++products;
    trVector result(rows.size(), 0.0);
    for (unsigned long i = 0; i < rows.size(); ++i)
      for (unsigned long j = 0; j < rows.size(); ++j)
        result[i] += rows[i][j] * v[j];
    return result;
  }
  qelBoolean providesPreconditionner() const override { return qelFALSE; }
  trMatrixVector* getReduced(std::vector<trBounds::qelActivityStatus>,
                             qelError*&) override {
    return nullptr;
  }
  qelBoolean correctForSingularity(qelError*&) override { return qelFALSE; }
  void updatePenalty(const trVector&, qelError*&) override {}
  trPrecond* createPreconditionner(qelError*&) const override {
    return nullptr;
  }
  std::ostream& print(std::ostream& os) override { return os; }

  Rows rows;
  int products = 0;
};

}  // namespace subproblemtest

#endif
