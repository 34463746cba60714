// The cross-nested logit generating function: the set-up of its first
// computation and the computation of one observation and draw; the getters
// that serve what it stored are those of qelStoringGEV.
//
// Notation: a_mi = alpha_mi^(mu_m/mu), X_mi = y_i^mu_m, A_m the nest sum,
// B_m = A_m^(mu/mu_m). Then
//   G_i = mu sum_m (B_m/A_m) a_mi X_mi / y_i,
// and every derivative is the exact derivative of that sum, term by term.
// A term with a zero factor is skipped (never multiplied out), so that no
// term divides by a zero nest sum, a zero alpha or a zero y value, nor
// takes the logarithm of 0. Terms are written through B_m/A_m and X_mi/y_i,
// which keeps tiny y values from underflowing products into 0/0.
//
// Members carry the names of the class description; the computation's own
// description uses other names for some of them:
//   firstTime -> firstCall, nestCoefIds -> nestCoefId, alphaIds -> alphaId,
//   nonZeroAlphaIterators -> nestAltIterator, nestMu -> nestCoef,
//   alphas -> alpha, alphaToMumOverMu -> alphaPower, xToMum -> yPower,
//   Am -> nestSum, Bm -> nestSumPower, firstDerivOverMu -> derivXiOverMu,
//   firstDeriv_xi -> derivXi, secondDeriv_xi_xj -> secondDerivXiXj,
//   secondDeriv_xi_mu -> secondDerivXiMu,
//   secondDeriv_xi_param -> secondDerivXiParam,
//   paramIsFree -> isParamEstimated, muIsFree -> isMuEstimated.

#include "qelCNL.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelGevPower.h"
#include "qelModelSpec.h"

namespace {

// At alpha = 0, the factor alpha^(r - 1) of the derivative of alpha^r over
// r. For r = 1 it is its limit, 1, so that the derivative along an alpha on
// its bound 0 is that of the function there (an alternative of weight 0 in
// a nest whose coefficient equals mu still moves the log-likelihood with
// its alpha). Above r = 1 the limit is 0. Below r = 1 the factor has no
// finite limit; the term of the alpha at 0 is skipped, as every term with
// a zero factor is, which keeps an estimation started from alpha = 0
// running where an infinite derivative would refuse its first point.
qelReal alphaPowerBelowAtZero(qelReal r) { return (r == 1.0) ? 1.0 : 0.0; }

}  // namespace

qelCNL::qelCNL()
    : qelStoringGEV(serveWhateverPending), nbrNests(0), nbrAlternatives(0) {}

qelCNL::~qelCNL() {}

qelString qelCNL::getModelName() { return "Cross-Nested Logit Model"; }

unsigned long qelCNL::getNbrParameters() {
  return qelModelSpec::the()->getNbrModelParameters();
}

void qelCNL::generateCppCode(std::ostream& /*out*/,
                             qelBoolean /*secondDerivatives*/,
                             qelError*& err) {
  err = new qelErrMiscError("CNL: not yet implemented");
  WARNING(err->describe());
}

bool qelCNL::setUp(const std::vector<qelReal>* param, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long nbrParam = param->size();
  nestCoefIds.resize(nbrNests, qelBadId);
  alphaIds.resize(nbrNests, std::vector<unsigned long>(nbrAlternatives, qelBadId));
  nestMu.resize(nbrNests, 1.0);
  const std::vector<qelReal> zeros(nbrAlternatives, 0.0);
  alphas.resize(nbrNests, zeros);
  alphaToMumOverMu.resize(nbrNests, zeros);
  xToMum.resize(nbrNests, zeros);
  xToMumOverX.resize(nbrNests, zeros);
  nonZeroAlphaIterators.resize(nbrNests, NULL);
  altsOfNest.resize(nbrNests);
  Am.resize(nbrNests, 0.0);
  Bm.resize(nbrNests, 0.0);
  BmOverAm.resize(nbrNests, 0.0);
  firstDerivOverMu.resize(nbrAlternatives, 0.0);
  sizeResults(nbrAlternatives, nbrParam);

  for (unsigned long m = 0; m < nbrNests; ++m) {
    nestCoefIds[m] = spec->getIdCnlNestCoef(m);
    nonZeroAlphaIterators[m] = spec->getAltIteratorForNonZeroAlphas(m);
    if (nonZeroAlphaIterators[m] == NULL) {
      err = new qelErrNullPointer("qelIterator<unsigned long>");
      WARNING(err->describe());
      return false;
    }
  }
  // Self-check of the specification's numbering: ends the process when a
  // parameter position and the (nest, alternative) of its alpha disagree.
  for (unsigned long k = 0; k < nbrParam; ++k) {
    spec->getNestAltFromParamIndex(k);
  }
  for (unsigned long m = 0; m < nbrNests; ++m) {
    qelIterator<unsigned long>* alts = nonZeroAlphaIterators[m];
    altsOfNest[m].clear();
    for (alts->first(); !alts->isDone(); alts->next()) {
      const unsigned long i = alts->currentItem();
      if (i >= nbrAlternatives) continue;
      alphaIds[m][i] = spec->getIdCnlAlpha(m, i);
      altsOfNest[m].push_back(i);
    }
  }
  // Every position read from param later must lie in it.
  for (unsigned long m = 0; m < nbrNests; ++m) {
    unsigned long largest = nestCoefIds[m];
    for (unsigned long i : altsOfNest[m]) {
      largest = (alphaIds[m][i] > largest) ? alphaIds[m][i] : largest;
    }
    if (largest >= nbrParam) {
      err = new qelErrOutOfRange<unsigned long>(largest, 0, nbrParam);
      err->setComment(
          "position of a parameter of the cross-nested logit model in the "
          "vector of model parameters");
      WARNING(err->describe());
      return false;
    }
  }
  if (!readFreeParameters(nbrParam, err)) return false;
  firstTime = qelFALSE;
  return true;
}

void qelCNL::compute(const std::vector<qelReal>* x,
                     const std::vector<qelReal>* param, const qelReal* mu,
                     const qelValueBlock<qelBoolean>& available,
                     qelBoolean secondDerivatives, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  nbrNests = spec->getNbrNests();
  nbrAlternatives = spec->getNbrAlternatives();
  if (firstTime && !setUp(param, err)) return;

  const std::vector<qelReal>::size_type nbrParam = param->size();
  clearResults(nbrAlternatives, nbrParam);
  computeFirstDerivatives(*x, *param, *mu, available, secondDerivatives);
  if (secondDerivatives) computeParameterDerivatives(*x, *mu, available);
}

void qelCNL::computeFirstDerivatives(const std::vector<qelReal>& y,
                                     const std::vector<qelReal>& p, qelReal mu,
                                     const qelValueBlock<qelBoolean>& available,
                                     qelBoolean secondDerivatives) {
  for (unsigned long m = 0; m < nbrNests; ++m) {
    const qelReal muNest = p[nestCoefIds[m]];
    nestMu[m] = muNest;
    const qelReal r = muNest / mu;
    qelReal sum = 0.0;
    for (unsigned long i : altsOfNest[m]) {
      const qelReal alpha = p[alphaIds[m][i]];
      alphas[m][i] = alpha;
      const qelReal a = qelGevPower(alpha, r);
      alphaToMumOverMu[m][i] = a;
      const qelReal z = qelGevPower(y[i], muNest);
      xToMum[m][i] = z;
      xToMumOverX[m][i] = (z == 0.0) ? 0.0 : z / y[i];
      if (available[i]) sum += a * z;
    }
    Am[m] = sum;
    const qelReal b = qelGevPower(sum, mu / muNest);
    Bm[m] = b;
    BmOverAm[m] = (b == 0.0) ? 0.0 : b / sum;
  }

  for (unsigned long i = 0; i < nbrAlternatives; ++i) {
    if (!available[i]) continue;
    qelReal f = 0.0;
    for (unsigned long m = 0; m < nbrNests; ++m) {
      if (alphaIds[m][i] == qelBadId) continue;
      if (Bm[m] == 0.0 || alphaToMumOverMu[m][i] == 0.0 ||
          xToMum[m][i] == 0.0) {
        continue;
      }
      f += BmOverAm[m] * alphaToMumOverMu[m][i] * xToMumOverX[m][i];
    }
    firstDerivOverMu[i] = f;
    firstDeriv_xi[i] = mu * f;
    if (secondDerivatives) computeRowOfSecondDerivatives(i, y, mu, available);
  }
}

void qelCNL::computeRowOfSecondDerivatives(
    unsigned long i, const std::vector<qelReal>& y, qelReal mu,
    const qelValueBlock<qelBoolean>& available) {
  std::vector<qelReal>& row = secondDeriv_xi_xj[i];
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!available[j]) continue;
    qelReal value = 0.0;
    for (unsigned long m = 0; m < nbrNests; ++m) {
      if (alphaIds[m][j] == qelBadId) continue;
      const qelReal muNest = nestMu[m];
      const qelReal ai = alphaToMumOverMu[m][i];
      const qelReal aj = alphaToMumOverMu[m][j];
      const qelReal diff = mu - muNest;
      if (diff != 0.0 && Bm[m] != 0.0 && xToMum[m][i] != 0.0 &&
          xToMum[m][j] != 0.0 && ai != 0.0 && aj != 0.0) {
        value += diff * BmOverAm[m] * (ai * xToMumOverX[m][i]) *
                 (aj * xToMumOverX[m][j]) / Am[m];
      }
      if (j == i && Bm[m] != 0.0 && ai != 0.0 && muNest - 1.0 != 0.0 &&
          xToMum[m][i] != 0.0) {
        value += BmOverAm[m] * ai * (muNest - 1.0) * xToMumOverX[m][i] / y[i];
      }
    }
    row[j] = value * mu;
  }
}

void qelCNL::computeParameterDerivatives(
    const std::vector<qelReal>& y, qelReal mu,
    const qelValueBlock<qelBoolean>& available) {
  for (unsigned long i = 0; i < nbrAlternatives; ++i) {
    if (!available[i]) continue;
    std::vector<qelReal>& row = secondDeriv_xi_param[i];

    // With respect to mu: G_i = mu F_i, so dG_i/dmu = F_i + mu dF_i/dmu.
    qelReal dmu = 0.0;
    if (muIsFree) {
      for (unsigned long m = 0; m < nbrNests; ++m) {
        if (alphaIds[m][i] == qelBadId) continue;
        const qelReal muNest = nestMu[m];
        // dA_m/dmu
        qelReal dA = 0.0;
        for (unsigned long j : altsOfNest[m]) {
          const qelReal aj = alphaToMumOverMu[m][j];
          const qelReal zj = xToMum[m][j];
          if (!available[j] || aj == 0.0 || zj == 0.0 || muNest == 0.0) {
            continue;
          }
          dA -= std::log(alphas[m][j]) * (aj * zj) * muNest;
        }
        dA /= (mu * mu);
        const qelReal r = BmOverAm[m];
        // d(B_m/A_m)/dmu
        qelReal c = 0.0;
        if (r != 0.0) {
          const qelReal ratio = mu / muNest - 1.0;
          const qelReal t = (ratio != 0.0 && dA != 0.0) ? ratio * dA / Am[m]
                                                        : 0.0;
          c = (std::log(Am[m]) / muNest + t) * r;
        }
        const qelReal ai = alphaToMumOverMu[m][i];
        // da_mi/dmu
        const qelReal da = (ai != 0.0 && muNest != 0.0)
                               ? (-ai) * std::log(alphas[m][i]) * muNest /
                                     (mu * mu)
                               : 0.0;
        const qelReal q = xToMumOverX[m][i];
        if (c != 0.0 && ai != 0.0 && xToMum[m][i] != 0.0) dmu += c * ai * q;
        if (r != 0.0 && da != 0.0 && xToMum[m][i] != 0.0) dmu += r * da * q;
      }
      dmu = dmu * mu + firstDerivOverMu[i];
    }
    secondDeriv_xi_mu[i] = dmu;

    // With respect to the nest coefficients and the alphas: only the term
    // of nest m depends on mu_m and on the alphas of nest m.
    for (unsigned long m = 0; m < nbrNests; ++m) {
      const unsigned long k = nestCoefIds[m];
      row[k] = 0.0;
      if (alphaIds[m][i] == qelBadId) continue;
      const qelReal muNest = nestMu[m];
      const qelReal r = BmOverAm[m];
      const qelReal ai = alphaToMumOverMu[m][i];
      const qelReal zi = xToMum[m][i];
      const qelReal q = xToMumOverX[m][i];
      const qelReal ratio = mu / muNest - 1.0;
      if (paramIsFree[k]) {
        // dA_m/dmu_m
        qelReal s = 0.0;
        for (unsigned long j : altsOfNest[m]) {
          const qelReal aj = alphaToMumOverMu[m][j];
          const qelReal zj = xToMum[m][j];
          if (!available[j] || aj == 0.0 || zj == 0.0) continue;
          s += (std::log(alphas[m][j]) / mu + std::log(y[j])) * (aj * zj);
        }
        // d(B_m/A_m)/dmu_m
        qelReal e = 0.0;
        if (r != 0.0) {
          const qelReal t = (ratio != 0.0 && s != 0.0) ? ratio * s / Am[m]
                                                       : 0.0;
          e = (t - std::log(Am[m]) * mu / (muNest * muNest)) * r;
        }
        qelReal d = e * ai * q;
        if (r != 0.0 && q != 0.0 && ai != 0.0) {
          d += std::log(alphas[m][i]) * (r * q * ai) / mu;
        }
        if (r != 0.0 && ai != 0.0 && zi != 0.0) {
          d += std::log(y[i]) * (r * ai * q);
        }
        row[k] = d * mu;
      }
      for (unsigned long j : altsOfNest[m]) {
        if (!available[j]) continue;
        const unsigned long kj = alphaIds[m][j];
        row[kj] = 0.0;
        if (!paramIsFree[kj]) continue;
        const qelReal aj = alphaToMumOverMu[m][j];
        const qelReal zj = xToMum[m][j];
        // dA_m/dalpha_mj, alpha_mj^(mu_m / mu - 1) being aj / alpha_mj, or
        // its value at alpha_mj = 0. An alpha whose power is 0 and that is
        // not positive lies on its bound: at 0, or below it by the rounding
        // of an optimiser's step (a few 1e-33 under 0, which the power takes
        // as 0); both take the derivative at 0, so that two alphas tied
        // equal on the bound get the same one.
        const qelReal nestOverMu = muNest / mu;
        const bool atZero = (aj == 0.0 && alphas[m][j] <= 0.0);
        const qelReal belowAtZero =
            atZero ? alphaPowerBelowAtZero(nestOverMu) : 0.0;
        qelReal f = 0.0;
        if (nestOverMu != 0.0 && zj != 0.0) {
          if (aj != 0.0) {
            f = nestOverMu * aj * zj / alphas[m][j];
          } else if (belowAtZero != 0.0) {
            f = nestOverMu * belowAtZero * zj;
          }
        }
        qelReal d = 0.0;
        if (mu != 0.0 && ratio != 0.0 && Bm[m] != 0.0 && f != 0.0 &&
            ai != 0.0 && zi != 0.0) {
          d = f * (ratio * mu * r) * ai * q / Am[m];
        }
        if (j == i && muNest != 0.0 && Bm[m] != 0.0 && zi != 0.0) {
          if (ai != 0.0) {
            d += muNest * r * ai * q / alphas[m][i];
          } else if (belowAtZero != 0.0) {
            d += muNest * r * belowAtZero * q;
          }
        }
        row[kj] = d;
      }
    }
  }
}
