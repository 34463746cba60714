// The one place where the nested logit generating function computes: for
// one observation and draw, the nest sums, G_i and, on request, the second
// derivatives, kept in caches that the getters read.
//
// With P_i = x_i^mu_m, S_m the sum of P_i over the available alternatives
// of nest m and R_m = S_m^(mu/mu_m):
//   G_i      = mu R_m P_i / (S_m x_i)
//   G_ij     = mu (mu - mu_m) R_m P_i P_j / (S_m^2 x_i x_j)
//              + [i = j] mu (mu_m - 1) R_m P_i / (S_m x_i^2)
//   G_i,mu   = G_i (1/mu + ln(S_m)/mu_m)
//   G_i,mu_m = G_i ((mu/mu_m - 1) L_m / S_m - mu ln(S_m)/mu_m^2 + ln(x_i)),
//              L_m the sum of P_k ln(x_k) over the available k of nest m.
// Every formula is written through R_m / S_m = S_m^(mu/mu_m - 1) and
// P_i / x_i = x_i^(mu_m - 1), so that tiny x values neither underflow
// products to 0/0 nor overflow them. An alternative whose power P_i is 0
// (its exponential underflowed) gets no derivative at all: every term of it
// is 0 in the limit, and computing it would divide 0 by 0.

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelGevPower.h"
#include "qelModelSpec.h"
#include "qelNL.h"

bool qelNL::setUp(const std::vector<qelReal>* param, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  nbrNests = spec->getNbrNests();
  nbrAlts = spec->getNbrAlternatives();
  const std::vector<qelReal>::size_type nbrParam = param->size();
  if (nbrParam < nbrNests) {
    std::ostringstream str;
    str << "The nested logit function has " << nbrNests
        << " nest coefficients but the model parameters hold " << nbrParam
        << " values";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return false;
  }
  xPowMuNest.resize(nbrAlts, 0.0);
  xPowMuNestOverX.resize(nbrAlts, 0.0);
  nestSum.resize(nbrNests, 0.0);
  nestSumPowRatio.resize(nbrNests, 0.0);
  nestSumPowRatioOverSum.resize(nbrNests, 0.0);
  nestLogSum.resize(nbrNests, 0.0);
  sizeResults(nbrAlts, nbrParam);
  if (!readFreeParameters(nbrParam, err)) return false;
  firstTime = qelFALSE;
  return true;
}

void qelNL::compute(const std::vector<qelReal>* x,
                    const std::vector<qelReal>* param, const qelReal* mu,
                    const qelValueBlock<qelBoolean>& available,
                    qelBoolean secondDerivatives, qelError*& err) {
  if (firstTime && !setUp(param, err)) return;

  const std::vector<qelReal>& y = *x;
  const std::vector<qelReal>& p = *param;
  const qelReal theMu = *mu;
  const std::vector<qelReal>::size_type nbrParam = p.size();

  clearResults(nbrAlts, nbrParam);

  // Nest sums.
  for (unsigned long m = 0; m < nbrNests; ++m) {
    const qelReal muNest = p[m];
    qelReal sum = 0.0;
    for (unsigned long i : altPerNest[m]) {
      if (!available[i]) continue;
      const qelReal power = qelGevPower(y[i], muNest);
      xPowMuNest[i] = power;
      xPowMuNestOverX[i] = (power == 0.0) ? 0.0 : power / y[i];
      sum += power;
    }
    nestSum[m] = sum;
    const qelReal ratio = qelGevPower(sum, theMu / muNest);
    nestSumPowRatio[m] = ratio;
    nestSumPowRatioOverSum[m] = (ratio == 0.0) ? 0.0 : ratio / sum;
  }

  // First derivatives, and the second derivatives in the alternatives.
  for (unsigned long i = 0; i < nbrAlts; ++i) {
    if (!available[i]) continue;
    const unsigned long m = nestOfAlt[i];
    const qelReal scaled = nestSumPowRatioOverSum[m] * xPowMuNestOverX[i];
    if (scaled == 0.0) continue;
    const qelReal gi = theMu * scaled;
    firstDeriv_xi[i] = gi;
    if (!std::isfinite(gi)) {
      WARNING(theMu << "*" << nestSumPowRatio[m] << "* " << xPowMuNest[i]
                    << "/ " << "(" << nestSum[m] << "*" << y[i] << ")");
    }
    if (!secondDerivatives) continue;
    const qelReal muNest = p[m];
    std::vector<qelReal>& row = secondDeriv_xi_xj[i];
    const qelReal cross = (theMu - muNest) * gi / nestSum[m];
    for (unsigned long j : altPerNest[m]) {
      if (!available[j] || xPowMuNest[j] == 0.0) continue;
      row[j] = cross * xPowMuNestOverX[j];
    }
    row[i] += theMu * (muNest - 1.0) * scaled / y[i];
  }
  if (!secondDerivatives) return;

  // Derivatives with respect to mu and to the nest coefficients.
  for (unsigned long m = 0; m < nbrNests; ++m) {
    qelReal logSum = 0.0;
    if (m < paramIsFree.size() && paramIsFree[m]) {
      for (unsigned long k : altPerNest[m]) {
        if (!available[k] || xPowMuNest[k] == 0.0) continue;
        logSum += std::log(y[k]) * xPowMuNest[k];
      }
    }
    nestLogSum[m] = logSum;
  }
  for (unsigned long i = 0; i < nbrAlts; ++i) {
    if (!available[i] || firstDeriv_xi[i] == 0.0) continue;
    const unsigned long m = nestOfAlt[i];
    const qelReal muNest = p[m];
    const qelReal gi = firstDeriv_xi[i];
    const qelReal logS = std::log(nestSum[m]);
    if (muIsFree) {
      secondDeriv_xi_mu[i] = gi * (1.0 / theMu + logS / muNest);
    }
    if (m < paramIsFree.size() && paramIsFree[m]) {
      const qelReal e = (theMu / muNest - 1.0) * nestLogSum[m] / nestSum[m] -
                        logS * (theMu / (muNest * muNest)) + std::log(y[i]);
      secondDeriv_xi_param[i][m] = gi * e;
    }
  }
}
