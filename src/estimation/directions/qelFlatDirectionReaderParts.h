// The private parts of the reader of nearly flat directions
// (qelFlatDirectionReader), which its two sources share: the helpers over
// the free directions, a direction being read and what its reading needs.
// Read by qelFlatDirectionReader.cpp (the readings along a direction's
// line) and qelFlatDirectionReaderValleys.cpp (along its valley).
#ifndef qelFlatDirectionReaderParts_h
#define qelFlatDirectionReaderParts_h

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelDotProduct.h"
#include "qelFlatDirectionReader.h"
#include "qelMyMatrix.h"
#include "qelProbeAlongVariable.h"
#include "qelSvd.h"
#include "qelValleyProfile.h"

namespace qelFlatReaderParts {


using Reading = qelCurvatureAlongDirection::Reading;

// Column m of v.
inline std::vector<qelReal> columnOf(const qelMyMatrix& v, unsigned long m) {
  std::vector<qelReal> c(v.nRows, 0.0);
  for (unsigned long r = 0; r < v.nRows; ++r) c[r] = v.rowPtr[r][m];
  return c;
}

// Z c over the free variables (zt holding the rows of Z'), or c itself.
inline std::vector<qelReal> overTheFree(const std::vector<qelReal>& c,
                                 const qelMyMatrix* zt) {
  if (zt == NULL) return c;
  std::vector<qelReal> u(zt->nCols, 0.0);
  for (unsigned long r = 0; r < zt->nRows; ++r) {
    for (unsigned long a = 0; a < zt->nCols; ++a) {
      u[a] += c[r] * zt->rowPtr[r][a];
    }
  }
  return u;
}

// The direction over the n variables, in their units, of dir over the
// free directions (Z dir, zt holding the rows of Z', each free variable's
// component times its scale).
inline trVector overTheVariables(const std::vector<qelReal>& dir,
                                 const qelMyMatrix* zt,
                                 const qelVariables& scales,
                                 const std::vector<unsigned long>& free,
                                 unsigned long n) {
  const std::vector<qelReal> u = overTheFree(dir, zt);
  trVector d(n, 0.0);
  for (unsigned long a = 0; a < free.size(); ++a) d[free[a]] = scales[a] * u[a];
  return d;
}

// That direction of length 1 (0 where it has none), as a reading keeps
// the direction it read; its length before into *length.
inline qelVariables unitOverTheVariables(const std::vector<qelReal>& dir,
                                         const qelMyMatrix* zt,
                                         const qelVariables& scales,
                                         const std::vector<unsigned long>& free,
                                         unsigned long n, qelReal* length) {
  const trVector d = overTheVariables(dir, zt, scales, free, n);
  *length = std::sqrt(qelDot(d, d));
  qelVariables unit(n, 0.0);
  for (unsigned long i = 0; i < n && *length > 0.0; ++i) unit[i] = d[i] / *length;
  return unit;
}

// Z' u over the free directions, or u itself.
inline std::vector<qelReal> alongTheFree(const std::vector<qelReal>& u,
                                  const qelMyMatrix* zt) {
  if (zt == NULL) return u;
  std::vector<qelReal> c(zt->nRows, 0.0);
  for (unsigned long r = 0; r < zt->nRows; ++r) {
    for (unsigned long a = 0; a < zt->nCols; ++a) {
      c[r] += zt->rowPtr[r][a] * u[a];
    }
  }
  return c;
}

// What a direction v of the decomposed matrix P is once its action
// r = P_true v, read along it, replaces the decomposition's. Over the basis
// (v, the other directions O, on which P's inverse is K, zero on every
// direction read), O' r couples v to the others, and the inverse of P_true
// on that basis is K + w w' / s (its Schur complement), with w = v - K r
// and s = v' P_true v - r' K r, the curvature of v that the other
// directions leave; v need not be orthogonal to O. A Hessian of finite
// differences mixes into its flat direction components of the size of its
// rounding over the gaps between its singular values, whose curvature the
// reading along v reads as well: r' K r is that part.
struct Refined {
  std::vector<qelReal> w;
  /// r' K r.
  qelReal others = 0.0;
};

inline Refined refinedAlong(const std::vector<qelReal>& v,
                     const std::vector<qelReal>& r, const qelMyMatrix& K) {
  Refined out;
  out.w = v;
  for (unsigned long i = 0; i < v.size(); ++i) {
    qelReal Kr = 0.0;
    for (unsigned long j = 0; j < v.size(); ++j) Kr += K.rowPtr[i][j] * r[j];
    out.w[i] -= Kr;
    out.others += r[i] * Kr;
  }
  return out;
}

// The variance of each free variable in the equilibrated units that the
// inverse K over the free directions gives: the diagonal of Z K Z'.
inline std::vector<qelReal> variancesOf(const qelMyMatrix& K, const qelMyMatrix* zt,
                                 unsigned long nFree) {
  std::vector<qelReal> variances(nFree, 0.0);
  for (unsigned long a = 0; a < nFree; ++a) {
    if (zt == NULL) {
      variances[a] = K.rowPtr[a][a];
      continue;
    }
    for (unsigned long r = 0; r < zt->nRows; ++r) {
      for (unsigned long s = 0; s < zt->nRows; ++s) {
        variances[a] += zt->rowPtr[r][a] * K.rowPtr[r][s] * zt->rowPtr[s][a];
      }
    }
  }
  return variances;
}

// What the readings add is weighed against each variable's own curvature
// (own, in the equilibrated units): for one measured in its reach (own
// below 1/2), any part of an undetermined direction on it is beyond what
// it curves.
inline void weighAgainstOwn(const std::vector<qelReal>& own,
                     std::vector<qelReal>* added) {
  for (unsigned long a = 0; a < added->size() && a < own.size(); ++a) {
    if (!(own[a] < 0.5)) continue;
    qelReal& part = (*added)[a];
    if (part > 0.0) {
      part = (part < own[a] * qelMaxReal) ? part / own[a] : qelMaxReal;
    }
  }
}


}  // namespace qelFlatReaderParts

// A direction read: v, of length 1 over the free directions, and its
// refinement; the curvature that the other directions leave and its error.
struct qelFlatDirectionReader::Read {
  std::vector<qelReal> v;
  qelFlatReaderParts::Refined refined;
  qelReal curvature = 0.0;
  qelReal error = 0.0;
  /// The largest rise that the values showed over the passes, each along
  /// the direction of its own pass (0: none), the point where it was read
  /// (where a pass along the valley read it, the point whose value it
  /// gave), and how much higher the log-likelihood is there than at the
  /// point itself.
  qelReal shownRise = 0.0;
  trVector shownRisePoint;
  qelReal shownRiseAbove = 0.0;
  /// Read along the valley that it follows (qelValleyProfile), from the
  /// profile's value at the point: the values of its reach are read so
  /// too.
  std::unique_ptr<qelValleyProfile> valley;
  qelReal valleyFx = 0.0;
  /// The first pass left its couplings unread (defersCouplings).
  bool couplingsDeferred = false;
};

// What one direction's reading needs: the Lagrangian's values
// and gradients, the point, the free directions and their scales.
struct qelFlatDirectionReader::ReadingContext {
  qelCurvatureAlongDirection::Value value;
  qelCurvatureAlongDirection::Gradient gradient;
  const qelActiveSet* active = nullptr;
  const std::vector<unsigned long>* free = nullptr;
  const qelMyMatrix* zt = nullptr;
  const qelVariables* scales = nullptr;
  unsigned long n = 0;
  qelReal fx = 0.0;
  qelReal rounding = 0.0;
  /// The rounding that the values show at the point under jitters,
  /// measured by the first reading that needs it; negative until then.
  qelReal spreadAtPoint = -1.0;
  /// The gradient at the point, taken by the first reading on one side.
  trVector g0;
  /// For the direction being read from an analytic Hessian, how far that
  /// Hessian's rounding tilts it (its rounding over the gap to the nearest
  /// other singular value) and that gap; a negative tilt where the
  /// couplings are always read (a Hessian of finite differences).
  qelReal tilt = -1.0;
  qelReal gap = 0.0;
  /// The inverse on the other directions as a sum of terms u u' / c, each
  /// with the square of its curvature's relative error over |c|: the
  /// decomposition's directions left unread, known to the Hessian's
  /// rounding along them, and the directions read before, known to their
  /// readings. A direction refined against that inverse from an action r
  /// misses the one that the others leave by the error of the inverse
  /// times r; along itself it then keeps a spurious curvature of the
  /// second order in those errors, sum (error / c)^2 (u' r)^2 / |c|.
  struct Term {
    std::vector<qelReal> u;
    qelReal weight = 0.0;
  };
  std::vector<Term> terms;

  /// The term of a direction whose curvature c is known to `error`.
  void addTerm(const std::vector<qelReal>& u, qelReal c, qelReal error) {
    const qelReal size = std::fabs(c);
    if (!(size > 0.0) || !std::isfinite(error)) return;
    const qelReal relative = error / size;
    terms.push_back(Term{u, relative * relative / size});
  }
  /// The terms of the decomposition's directions that are not `read`.
  void addUnreadTerms(const qelSvd& svd, const std::vector<unsigned long>& read,
                      const std::vector<qelReal>& rounding) {
    const qelVariables& w = *svd.getSingularValues();
    for (unsigned long m = 0; m < w.size(); ++m) {
      if (std::binary_search(read.begin(), read.end(), m)) continue;
      addTerm(qelFlatReaderParts::columnOf(*svd.getV(), m), w[m], rounding[m]);
    }
  }
  /// The spurious curvature that the inverse's errors leave along the
  /// direction refined from the action r.
  qelReal spuriousAlong(const std::vector<qelReal>& r) const {
    qelReal sum = 0.0;
    for (const Term& term : terms) {
      const qelReal ur = qelDot(term.u, r);
      sum += term.weight * ur * ur;
    }
    return sum;
  }

  /// The direction over the variables, in their units.
  trVector over(const std::vector<qelReal>& dir) const {
    return qelFlatReaderParts::overTheVariables(dir, zt, *scales, *free, n);
  }
  /// That direction of length 1, as the reading keeps it, and its length.
  qelVariables unitOver(const std::vector<qelReal>& dir,
                        qelReal* length) const {
    return qelFlatReaderParts::unitOverTheVariables(dir, zt, *scales, *free,
                                                    n, length);
  }
  /// The inverse on the directions other than the one being read.
  const qelMyMatrix* others = nullptr;
  /// K Z' D g over the free directions, with its part along v taken out:
  /// minus the Newton step on the free directions other than v from the
  /// gradient g over the variables; and Z' D g into gc.
  std::vector<qelReal> othersInverseTimes(const std::vector<qelReal>& v,
                                          const trVector& g,
                                          std::vector<qelReal>* gc) const {
    *gc = projected(g);
    std::vector<qelReal> kg(gc->size(), 0.0);
    for (unsigned long p = 0; p < kg.size(); ++p) {
      for (unsigned long q = 0; q < gc->size(); ++q) {
        kg[p] += others->rowPtr[p][q] * (*gc)[q];
      }
    }
    const qelReal along = qelDot(kg, v);
    for (unsigned long p = 0; p < kg.size(); ++p) kg[p] -= along * v[p];
    return kg;
  }
  /// The Newton step on the free directions other than v, from the
  /// gradient g over the variables, over the variables.
  trVector newtonStep(const std::vector<qelReal>& v, const trVector& g) const {
    std::vector<qelReal> gc;
    std::vector<qelReal> step = othersInverseTimes(v, g, &gc);
    for (qelReal& e : step) e = -e;
    return over(step);
  }
  /// What that step would gain, g' K g / 2 with the part along v taken out.
  qelReal newtonGain(const std::vector<qelReal>& v, const trVector& g) const {
    std::vector<qelReal> gc;
    const std::vector<qelReal> kg = othersInverseTimes(v, g, &gc);
    return 0.5 * qelDot(kg, gc);
  }
  /// The steps along d (over the variables) at which each variable that
  /// the direction carries in its reach (flat.inReach: the Hessian gives
  /// it no curvature, as where its class is saturated) takes the values
  /// across its box (qelProbeAlongVariable::valuesAcross: 0, and between
  /// it and 0), where a reading that steps in the coefficients' sizes
  /// from the point would not see the class's choices change.
  std::vector<qelReal> acrossReach(const qelFlatReading& flat,
                                   const trVector& d) const {
    std::vector<qelReal> at;
    const trVector& x = active->point;
    for (const unsigned long i : flat.inReach) {
      if (!(std::fabs(d[i]) > 0.0)) continue;
      for (const qelReal v : qelProbeAlongVariable::valuesAcross(
               x[i], active->lower[i], active->upper[i])) {
        const qelReal t = (v - x[i]) / d[i];
        if (std::isfinite(t)) at.push_back(t);
      }
    }
    return at;
  }
  /// The function that a reading of `along` reads, and its value at the
  /// point: the Lagrangian's, or its profile along the valley.
  qelCurvatureAlongDirection::Value valueFor(const Read& along) const {
    if (along.valley == nullptr) return value;
    return along.valley->asValue();
  }
  qelReal fxFor(const Read& along) const {
    return along.valley == nullptr ? fx : along.valleyFx;
  }
  /// An action over the variables, in the equilibrated units along the
  /// free directions.
  std::vector<qelReal> projected(const trVector& action) const {
    std::vector<qelReal> a(free->size(), 0.0);
    for (unsigned long i = 0; i < free->size(); ++i) {
      a[i] = (*scales)[i] * action[(*free)[i]];
    }
    return qelFlatReaderParts::alongTheFree(a, zt);
  }
};

#endif
