#ifndef trSecantUpdate_h
#define trSecantUpdate_h

#include <list>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelHybridMatrix.h"
#include "qelTypes.h"
#include "trBounds.h"
#include "trMatrixVector.h"
#include "trVector.h"

/**
 * Common base of the quasi-Newton matrices trBFGS and trSR1: the current
 * secant approximation of the Hessian in one packed symmetric matrix, with
 * the product, the preconditioner, the reduction to the free variables and
 * the singularity handling that both kinds share. Each kind supplies its
 * update formula, its reduced copy, its name and its printed form.
 *
 * update writes one two-character mark to the iteration log: "% " when the
 * update is skipped because the step, the gradient change or the curvature
 * is negligible or of the wrong sign, "# " when the matrix already maps the
 * step to the gradient change within the gradients' noise, "  " when the
 * matrix was updated.
 */
class trSecantUpdate : public trMatrixVector {
 public:
  virtual ~trSecantUpdate();

  /// H x; empty on failure.
  virtual trVector operator()(const trVector& x, qelError*& err);
  /// Always qelTRUE.
  virtual qelBoolean providesPreconditionner() const;
  /// getReducedHessian of the kind, with a warning from here on failure.
  virtual trMatrixVector* getReduced(
      std::vector<trBounds::qelActivityStatus> activity, qelError*& err);
  virtual qelBoolean correctForSingularity(qelError*& err);
  virtual void updatePenalty(const trVector& step, qelError*& err);
  /// A new, factorised modified-Cholesky preconditioner over a copy of the
  /// matrix; the caller owns it.
  virtual trPrecond* createPreconditionner(qelError*& err) const;

  /// One secant update from step = x+ - x and the gradients at x+ and x.
  virtual void update(const trVector& step, const trVector& newGradient,
                      const trVector& oldGradient, std::ostream& logStream,
                      qelError*& err) = 0;
  /// The matrix of the variables marked qelFREE, in increasing index order:
  /// this object when every variable is free, else a matrix of the same
  /// kind that this object keeps until its next such reduction.
  virtual trMatrixVector* getReducedHessian(
      std::vector<trBounds::qelActivityStatus> activity, qelError*& err) = 0;
  virtual qelString getUpdateName() const = 0;
  /// The packed matrix, one row per line.
  virtual std::ostream& print(std::ostream& str);
  /// Element (i, j) of the matrix, which is (j, i) as well.
  virtual qelReal getElement(unsigned int i, unsigned int j,
                             qelError*& err) const;

 protected:
  /// An empty matrix.
  trSecantUpdate();
  /// The n x n identity.
  trSecantUpdate(unsigned long n, qelError*& err);
  /// The diagonal matrix with the given diagonal.
  trSecantUpdate(const trVector& diagonal, qelError*& err);
  /// A copy of m, its type included.
  trSecantUpdate(const qelHybridMatrix& m, qelError*& err);

  /// The gradients' relative noise level, 10^-BTRSignificantDigits, read
  /// from the settings at the first call on this object.
  qelReal noiseLevel();
  /// True, with err set, unless the three vectors have the matrix's
  /// dimension.
  bool checkUpdateSizes(const trVector& step, const trVector& newGradient,
                        const trVector& oldGradient, qelError*& err) const;
  /// True when |y_i - (Hs)_i| is below the noise level for every component:
  /// the secant equation already holds.
  bool secantEquationHolds(const trVector& y, const trVector& hs,
                           const trVector& newGradient,
                           const trVector& oldGradient);

  /// The reduction shared by both kinds; `kept` holds the reduced matrix.
  template <class Kind>
  trMatrixVector* reduce(const std::vector<trBounds::qelActivityStatus>& activity,
                         std::unique_ptr<Kind>& kept, qelError*& err);

  qelHybridMatrix matrix;

 private:
  qelReal eta;
};

template <class Kind>
trMatrixVector* trSecantUpdate::reduce(
    const std::vector<trBounds::qelActivityStatus>& activity,
    std::unique_ptr<Kind>& kept, qelError*& err) {
  const unsigned long n = matrix.dimension;
  if (activity.size() != n) {
    std::ostringstream str;
    str << "Incompatibility between matrix size ( " << n
        << ") and status size ( " << activity.size() << ")";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return NULL;
  }
  std::list<unsigned int> free;
  for (unsigned int i = 0; i < n; ++i) {
    if (activity[i] == trBounds::qelFREE) {
      free.push_back(i);
    }
  }
  if (free.size() == n) {
    return this;
  }
  qelHybridMatrix* sub = matrix.getSubMatrix(free, err);
  if (err != NULL || sub == NULL) {
    if (err == NULL) {
      err = new qelErrMiscError("Sub-matrix of the free variables unavailable");
    }
    WARNING(err->describe());
    return NULL;
  }
  kept.reset();
  kept.reset(new Kind(*sub, err));
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  return kept.get();
}

#endif
