// Symmetric rank-one secant matrix.
#include "trSR1.h"

#include <cmath>

namespace {

// The update is skipped when |r's| <= relativeSkip * |r| |s|: the
// denominator would then be too small for the rank-one term to be reliable.
const qelReal relativeSkip = 1.0e-8;

}  // namespace

// The base class starts from ones on the diagonal, so before the first update the product returns
// its argument.
trSR1::trSR1(unsigned long n, qelError*& err) : trSecantUpdate(n, err) {
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trSR1::trSR1(const trVector& diagonal, qelError*& err)
    : trSecantUpdate(diagonal, err) {
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trSR1::trSR1(const qelHybridMatrix& initial, qelError*& err)
    : trSecantUpdate(initial, err) {
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trSR1::trSR1(qelError*& err) : trSecantUpdate(0ul, err) {
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trSR1::~trSR1() {}

qelString trSR1::getUpdateName() const { return "Symmetrix Rank One"; }

trMatrixVector* trSR1::getReducedHessian(
    std::vector<trBounds::qelActivityStatus> activity, qelError*& err) {
  return reduce(activity, reducedHessian, err);
}

// Adds r r' / (r's) with r = y - Hs, which makes the new matrix satisfy Hs = y. In one dimension,
// H = 1, s = 2 and y = 6 give r = 4 and r's = 8, so 16 / 8 = 2 is added and 3 * 2 = 6. The log
// gets "% " for a skipped update, "# " when the equation already holds and two blanks for a
// change.
void trSR1::update(const trVector& step, const trVector& newGradient,
                   const trVector& oldGradient, std::ostream& logStream,
                   qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!checkUpdateSizes(step, newGradient, oldGradient, err)) {
    return;
  }
  const unsigned long n = step.size();
  const trVector hs = (*this)(step, err);
  if (err != NULL) {
    // Without Hs there is no residual to update with.
    WARNING(err->describe());
    logStream << "% ";
    return;
  }
  trVector y(n, 0.0);
  trVector r(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    y[i] = newGradient[i] - oldGradient[i];
    r[i] = y[i] - hs[i];
  }
  qelReal rs = 0.0;
  qelReal rr = 0.0;
  qelReal ss = 0.0;
  qelReal yy = 0.0;
  qelReal ys = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    rs += r[i] * step[i];
    rr += r[i] * r[i];
    ss += step[i] * step[i];
    yy += y[i] * y[i];
    ys += y[i] * step[i];
  }
  const qelReal normS = std::sqrt(ss);
  const qelReal normY = std::sqrt(yy);
  const qelReal normR = std::sqrt(rr);
  // The negated comparison also skips the update when rs is NaN. The last test drops pairs whose
  // y's is tiny beside |s| |y|; its sign does not matter, so the matrix may become indefinite,
  // which the curvature test in trPrecondCG copes with.
  if (normS < qelEPSILON || normY < qelEPSILON ||
      !(std::fabs(rs) > relativeSkip * normR * normS) ||
      qelEPSILON * normS * normY > std::fabs(ys)) {
    logStream << "% ";
    return;
  }
  if (secantEquationHolds(y, hs, newGradient, oldGradient)) {
    logStream << "# ";
    return;
  }
  logStream << "  ";
  // The term is symmetric, so each pair of indices is added once. An error part way leaves the
  // elements already added in place.
  for (unsigned int j = 0; j < matrix.dimension; ++j) {
    for (unsigned int k = j; k < matrix.dimension; ++k) {
      matrix.addElement(j, k, (r[j] * r[k]) / rs, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
  }
}
