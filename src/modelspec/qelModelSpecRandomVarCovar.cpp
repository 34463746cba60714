// Variances and covariances of the random coefficients implied by the
// estimates, with their delta-method standard errors, for the reports.
//
// With the coefficients numbered 0..n-1 in registry order, the vector of
// coefficients is mu + L xi, xi independent standard draws: L(a,a) is the
// scale of coefficient a and, for every covariance that coefficient a
// holds with coefficient b, L(a,b) is the covariance parameter (it
// multiplies b's draw in a's linear expression). L is built from the
// holder of each covariance, the same order that builds the linear
// expressions, so the implied V = L L^T is right whatever the names.
//
// Each entry's figure is decided here, once, as the coefficients' is
// (qelEstimationResult::figureOf), and every report reads it: an entry
// derived from a parameter that the estimation gives no standard error
// (not identified, not a maximum along it, its variance no figure) has
// none either, where the delta method would read the zero rows of that
// parameter as a figure known exactly; one whose parameters are all held
// (their rows zeros), or whose standard error lies within the rounding of
// the entry, has a standard error of 0 without a t-test; a delta-method
// variance negative beyond its rounding is no figure, and is said.

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelEstimationResult.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelStringUtils.h"

namespace {

// Number of the entry pair (a, b), a <= b, among (0,0), (0,1), ..., (0,n-1),
// (1,1), ...
unsigned long pairNumber(unsigned long a, unsigned long b, unsigned long n) {
  return a * n - (a * (a - 1)) / 2 + (b - a);
}

typedef std::vector<std::vector<qelReal> > Table;
// The parameter behind each entry of L (null where none is).
typedef std::vector<std::vector<const qelBetaLikeParameter*> > Sources;

// V = L L^T.
Table outerProduct(const Table& L) {
  const unsigned long n = L.size();
  Table V(n, std::vector<qelReal>(n, 0.0));
  for (unsigned long u = 0; u < n; ++u) {
    for (unsigned long v = 0; v < n; ++v) {
      for (unsigned long k = 0; k < n; ++k) {
        V[u][v] += L[u][k] * L[v][k];
      }
    }
  }
  return V;
}

// J: derivative of V(u,v) = sum_k L(u,k) L(v,k) with respect to theta (of
// K parameters, each estimated one at its `column`), row pairNumber(u, v).
template <class Estimated>
Table productJacobian(
    const Table& L, const Sources& P, unsigned long K,
    const Estimated& isEstimated,
    std::map<const qelBetaLikeParameter*, unsigned long>* column) {
  const unsigned long n = L.size();
  const unsigned long m = n * (n + 1) / 2;
  Table J(m, std::vector<qelReal>(K, 0.0));
  for (unsigned long u = 0; u < n; ++u) {
    for (unsigned long v = u; v < n; ++v) {
      const unsigned long row = pairNumber(u, v, n);
      for (unsigned long k = 0; k < n; ++k) {
        if (isEstimated(P[u][k])) J[row][(*column)[P[u][k]]] += L[v][k];
        if (isEstimated(P[v][k])) J[row][(*column)[P[v][k]]] += L[u][k];
      }
    }
  }
  return J;
}

// The variance-covariance of theta, from that of the estimates.
Table thetaCovariance(const qelMyMatrix& varCovar,
                      const std::vector<const qelBetaLikeParameter*>& theta) {
  const unsigned long K = theta.size();
  Table S(K, std::vector<qelReal>(K, 0.0));
  for (unsigned long i = 0; i < K; ++i) {
    for (unsigned long j = 0; j <= i; ++j) {
      S[i][j] = S[j][i] = varCovar.rowPtr[theta[i]->index][theta[j]->index];
    }
  }
  return S;
}

// The figure of an entry of value `value` whose derivatives with respect
// to theta are `j`, S the variance-covariance of theta, and its
// delta-method standard error into `stdErr` (0 where it has none): none
// where a parameter it comes from has none (`withheld`) or where j S j'
// is negative beyond its rounding (its K^2 products of three factors,
// summed, round by (K^2 + 2) eps of the sum of their sizes at most) or
// not a number; 0 without a t-test where it is 0 to that rounding or
// within roundingShare of the entry; its figure otherwise.
qelEstimationResult::Figure figureOfDerived(
    const std::vector<qelReal>& j,
    const std::vector<std::vector<qelReal> >& S, bool withheld,
    qelReal value, qelReal* stdErr) {
  using Figure = qelEstimationResult::Figure;
  *stdErr = 0.0;
  if (withheld) return Figure::Withheld;
  const unsigned long K = j.size();
  qelReal w = 0.0;
  qelReal sizes = 0.0;
  for (unsigned long a = 0; a < K; ++a) {
    if (j[a] == 0.0) continue;
    for (unsigned long b = 0; b < K; ++b) {
      const qelReal term = j[a] * S[a][b] * j[b];
      w += term;
      sizes += std::fabs(term);
    }
  }
  const qelReal rounding =
      (static_cast<qelReal>(K) * static_cast<qelReal>(K) + 2.0) * qelEPSILON *
      sizes;
  if (!std::isfinite(w) || w < -rounding) return Figure::Withheld;
  if (w <= 0.0) return Figure::Zero;
  *stdErr = std::sqrt(w);
  if (*stdErr <= qelEstimationResult::roundingShare * std::fabs(value)) {
    return Figure::Zero;
  }
  return Figure::Tested;
}

}  // namespace

void qelModelSpec::computeVarCovarOfRandomParameters(qelError*& err) {
  // The matrix of the last estimation, when it was computed.
  if (estimationResults == nullptr ||
      !estimationResults->isVarCovarAvailable ||
      estimationResults->varCovar == nullptr) {
    err = new qelErrMiscError(
        "The variance-covariance matrix of the estimates is not available: "
        "variances of random parameters cannot be computed");
    WARNING(err->describe());
    return;
  }
  computeVarCovarOfRandomParameters(*estimationResults->varCovar, err);
  // Said once in the record, whichever writer asked first.
  std::vector<qelString>& words = estimationResults->withheldWords;
  if (!randomFiguresWords.empty() &&
      std::find(words.begin(), words.end(), randomFiguresWords) ==
          words.end()) {
    WARNING(randomFiguresWords);
    words.push_back(randomFiguresWords);
  }
}

void qelModelSpec::computeVarCovarOfRandomParameters(
    const qelMyMatrix& varCovar, qelError*& /*err*/) {
  typedef std::map<qelString, std::pair<qelRandomParameter, qelArithRandom*> >
      Registry;

  // Step 1: positions in registry order.
  std::map<qelString, unsigned long> position;
  std::vector<qelRandomParameter*> records;
  for (Registry::iterator r = randomParameters.begin();
       r != randomParameters.end(); ++r) {
    position[r->first] = records.size();
    records.push_back(&r->second.first);
  }
  const unsigned long n = records.size();

  // A parameter enters theta when it is free and has its place in the
  // estimation vector (a parameter with a discrete distribution has none);
  // otherwise it is treated as fixed.
  auto isEstimated = [&varCovar](const qelBetaLikeParameter* p) -> bool {
    return p != NULL && !p->isFixed && p->index != qelBadId &&
           p->index < varCovar.nRows && p->index < varCovar.nCols;
  };

  // Step 3: theta, each parameter once.
  std::vector<const qelBetaLikeParameter*> theta;
  std::map<const qelBetaLikeParameter*, unsigned long> column;
  auto addToTheta = [&](const qelBetaLikeParameter* p) {
    if (isEstimated(p) && column.find(p) == column.end()) {
      column[p] = theta.size();
      theta.push_back(p);
    }
  };
  for (unsigned long a = 0; a < n; ++a) {
    addToTheta(records[a]->scaleParameter);
  }
  for (auto& c : covarianceParameters) {
    addToTheta(c.second);
  }
  const unsigned long K = theta.size();
  if (K == 0) {
    return;
  }

  // L and, beside it, the parameter behind each of its entries.
  Table L(n, std::vector<qelReal>(n, 0.0));
  Sources P(n, std::vector<const qelBetaLikeParameter*>(n, NULL));
  for (unsigned long a = 0; a < n; ++a) {
    const qelBetaLikeParameter* s = records[a]->scaleParameter;
    if (s != NULL) {
      L[a][a] = s->estimated;
      P[a][a] = s;
    }
    for (qelRandomParameter* c : records[a]->correlatedParameters) {
      const unsigned long b = position[c->name];
      const qelBetaLikeParameter* q =
          getCovarianceParameter(records[a]->name, c->name);
      if (q != NULL) {
        L[a][b] = q->estimated;
        P[a][b] = q;
      }
    }
  }

  const Table V = outerProduct(L);
  const Table J = productJacobian(L, P, K, isEstimated, &column);

  // S: the variance-covariance of theta; W = J S J^T, of which only the
  // diagonal is reported.
  const Table S = thetaCovariance(varCovar, theta);
  // The entries whose delta-method variance is none, for the words.
  std::vector<qelString> unreadable;
  auto figureOfEntry = [&](unsigned long row, bool withheld, qelReal value,
                           const qelString& name, qelReal* stdErr) {
    const qelEstimationResult::Figure f =
        figureOfDerived(J[row], S, withheld, value, stdErr);
    if (f == qelEstimationResult::Figure::Withheld && !withheld) {
      unreadable.push_back(name);
    }
    return f;
  };

  // V(u,v) is derived from L(u,k) wherever L(v,k) has a parameter, and
  // from L(v,k) wherever L(u,k) has one: withheld when one of those
  // parameters has its figures withheld.
  auto isWithheld = [&](unsigned long u, unsigned long v) -> bool {
    for (unsigned long k = 0; k < n; ++k) {
      if (P[v][k] != NULL && P[u][k] != NULL &&
          (isFigureWithheld(*P[u][k]) || isFigureWithheld(*P[v][k]))) {
        return true;
      }
    }
    return false;
  };
  randomVarianceFigures.clear();
  randomCovarianceFigures.clear();
  randomFiguresWords.clear();

  for (unsigned long a = 0; a < n; ++a) {
    const qelString& name = records[a]->name;
    qelReal stdErr = 0.0;
    if (isEstimated(records[a]->scaleParameter)) {
      randomVarianceEstimated[name] = qelTRUE;
      randomVarianceFigures[name] = figureOfEntry(
          pairNumber(a, a, n), isWithheld(a, a), V[a][a], name, &stdErr);
    } else {
      randomVarianceEstimated[name] = qelFALSE;
    }
    randomVariances[name] = std::make_pair(V[a][a], stdErr);
  }

  for (auto& c : covarianceParameters) {
    std::map<qelString, unsigned long>::const_iterator pa =
        position.find(c.first.first);
    std::map<qelString, unsigned long>::const_iterator pb =
        position.find(c.first.second);
    if (pa == position.end() || pb == position.end()) {
      // A covariance between names that are no random coefficients: the
      // reading refuses it, so nothing can be reported for it.
      continue;
    }
    const unsigned long a = qelMin(pa->second, pb->second);
    const unsigned long b = qelMax(pa->second, pb->second);
    qelReal stdErr = 0.0;
    if (isEstimated(c.second)) {
      randomCovarianceEstimated[c.first] = qelTRUE;
      randomCovarianceFigures[c.first] = figureOfEntry(
          pairNumber(a, b, n), isWithheld(a, b), V[a][b],
          c.first.first + " and " + c.first.second, &stdErr);
    } else {
      randomCovarianceEstimated[c.first] = qelFALSE;
    }
    randomCovariances[c.first] = std::make_pair(V[a][b], stdErr);
  }
  if (!unreadable.empty()) {
    std::ostringstream str;
    str << "The variance-covariance matrix of the estimates gives the "
           "variance or covariance of the random coefficients "
        << joinNames(unreadable)
        << " a delta-method variance that is negative beyond its rounding: "
           "its standard error is not available";
    randomFiguresWords = str.str();
  }
}

qelEstimationResult::Figure qelModelSpec::figureOfRandomVariance(
    const qelString& name) const {
  const auto f = randomVarianceFigures.find(name);
  return f == randomVarianceFigures.end() ? qelEstimationResult::Figure::Tested
                                          : f->second;
}

qelEstimationResult::Figure qelModelSpec::figureOfRandomCovariance(
    const std::pair<qelString, qelString>& pair) const {
  const auto f = randomCovarianceFigures.find(pair);
  return f == randomCovarianceFigures.end()
             ? qelEstimationResult::Figure::Tested
             : f->second;
}

qelBoolean qelModelSpec::isFigureWithheld(const qelBetaLikeParameter& p) const {
  if (estimationResults == nullptr || p.isFixed || p.hasDiscreteDistribution ||
      p.index == qelBadId) {
    return qelFALSE;
  }
  // With a matrix, the one answer of the reports; without one, the
  // verdicts alone (the estimates and their ratios are printed).
  const qelEstimationResult& r = *estimationResults;
  if (r.isVarCovarAvailable && r.varCovar != nullptr) {
    return r.figureOf(p.index, false) == qelEstimationResult::Figure::Withheld
               ? qelTRUE
               : qelFALSE;
  }
  return r.hasStandardError(p.index) ? qelFALSE : qelTRUE;
}

const std::map<qelString, std::pair<qelReal, qelReal> >&
qelModelSpec::getVarianceOfRandomParameters() const {
  return randomVariances;
}

const std::map<qelString, qelBoolean>& qelModelSpec::getIsVarianceEstimated()
    const {
  return randomVarianceEstimated;
}

const std::map<std::pair<qelString, qelString>, std::pair<qelReal, qelReal> >&
qelModelSpec::getCovarianceOfRandomParameters() const {
  return randomCovariances;
}

const std::map<std::pair<qelString, qelString>, qelBoolean>&
qelModelSpec::getIsCovarianceEstimated() const {
  return randomCovarianceEstimated;
}
