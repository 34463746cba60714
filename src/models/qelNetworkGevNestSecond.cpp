// The second derivatives of a network GEV nest: in y_i and y_j, in y_i and
// the model's mu, in y_i and one model parameter.
//
// With r_s = mu_n / mu_s and G_s,i the successor's derivative in y_i,
//   dG_n/dy_i = sum_s alpha_s r_s G_s^(r_s - 1) G_s,i,
// and each second derivative differentiates that sum term by term. A
// successor whose value is exactly 0 adds nothing; a successor below which
// alternative i (or j) does not lie is skipped, its derivatives being 0.

#include <cmath>

#include "qelError.h"
#include "qelNetworkGevNest.h"

qelReal qelNetworkGevNest::getSecondDerivative_xi_xj(
    unsigned long i, unsigned long j, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (failed(err)) return 0.0;
  if (available[i] == 0 || available[j] == 0) return 0.0;
  if (successors.empty()) return noSuccessor(err);
  const qelReal muN = ownMu(param, mu);
  qelReal sum = 0.0;
  for (unsigned long s = 0; s < successors.size(); ++s) {
    qelNetworkGevNode* node = successors[s];
    if (node->canSkipDerivativesIn(i) || node->canSkipDerivativesIn(j)) {
      continue;
    }
    const qelReal alpha = (*param)[alphaIndices[s]];
    const qelReal r = muN / (*param)[node->getMuIndex()];
    const qelReal g = node->evaluate(x, param, mu, available, err);
    if (failed(err)) return 0.0;
    const qelReal gi = node->getDerivative_xi(i, x, param, mu, available, err);
    if (failed(err)) return 0.0;
    const qelReal gj = node->getDerivative_xi(j, x, param, mu, available, err);
    if (failed(err)) return 0.0;
    const qelReal gij =
        node->getSecondDerivative_xi_xj(i, j, x, param, mu, available, err);
    if (failed(err)) return 0.0;
    if (g == 0.0) continue;
    qelReal term = 0.0;
    if (gi != 0.0 && gj != 0.0) {
      term += std::pow(g, r - 2.0) * (alpha * r * (r - 1.0)) * gi * gj;
    }
    if (gij != 0.0) {
      term += std::pow(g, r - 1.0) * (alpha * r) * gij;
    }
    sum += term;
  }
  return sum;
}

qelReal qelNetworkGevNest::getSecondDerivative_xi_mu(
    unsigned long i, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (failed(err)) return 0.0;
  if (available[i] == 0) return 0.0;
  if (!isRoot()) return 0.0;
  if (successors.empty()) return noSuccessor(err);
  const qelReal m = *mu;
  qelReal sum = 0.0;
  for (unsigned long s = 0; s < successors.size(); ++s) {
    qelNetworkGevNode* node = successors[s];
    if (node->canSkipDerivativesIn(i)) continue;
    const qelReal alpha = (*param)[alphaIndices[s]];
    const qelReal muS = (*param)[node->getMuIndex()];
    const qelReal r = m / muS;
    const qelReal g = node->evaluate(x, param, mu, available, err);
    if (failed(err)) return 0.0;
    const qelReal d = node->getDerivative_xi(i, x, param, mu, available, err);
    if (failed(err)) return 0.0;
    if (g == 0.0) continue;
    const qelReal p = std::pow(g, r - 1.0);
    const qelReal t1 = (p * (alpha / muS)) * d;
    const qelReal t2 = p * ((r * alpha) / muS);
    sum += ((std::log(g) * t2) * d) + t1;
  }
  return sum;
}

// The term alpha_s r_s G_s^(r_s - 1) G_s,i depends on theta_k directly
// (theta_k is mu_n, mu_s or alpha_s, through alpha_s and r_s) and through
// G_s and G_s,i (theta_k lies below s). Both parts are summed over every
// successor, so that each path to the node or link of theta_k counts.
qelReal qelNetworkGevNest::getSecondDerivative_param(
    unsigned long i, unsigned long k, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (failed(err)) return 0.0;
  if (available[i] == 0) return 0.0;
  if (successors.empty()) return noSuccessor(err);
  const qelReal muN = ownMu(param, mu);
  const bool ownMuCase = (k == muIndex);
  qelReal sum = 0.0;
  for (unsigned long s = 0; s < successors.size(); ++s) {
    qelNetworkGevNode* node = successors[s];
    if (node->canSkipDerivativesIn(i)) continue;
    const unsigned long muIdx = node->getMuIndex();
    const bool linkCase = (k == alphaIndices[s]);
    const bool succMuCase = (k == muIdx);
    const qelReal g = node->evaluate(x, param, mu, available, err);
    if (failed(err)) return 0.0;
    const qelReal gi = node->getDerivative_xi(i, x, param, mu, available, err);
    if (failed(err)) return 0.0;
    // Nothing below s holds the nest's own mu or the alpha of its link.
    qelReal gk = 0.0;
    qelReal gik = 0.0;
    if (!ownMuCase && !linkCase) {
      gk = node->getDerivative_param(k, x, param, mu, available, err);
      if (failed(err)) return 0.0;
      gik = node->getSecondDerivative_param(i, k, x, param, mu, available, err);
      if (failed(err)) return 0.0;
    }
    if (g == 0.0) continue;
    const qelReal alpha = (*param)[alphaIndices[s]];
    const qelReal muS = (*param)[muIdx];
    const qelReal r = muN / muS;
    const qelReal gPowR1 = std::pow(g, r - 1.0);
    qelReal term = 0.0;
    if (gi != 0.0) {
      const qelReal logFactor = 1.0 + r * std::log(g);
      if (linkCase) term += r * gPowR1 * gi;
      if (ownMuCase) term += (alpha / muS) * gPowR1 * gi * logFactor;
      if (succMuCase) {
        term -= alpha * (muN / (muS * muS)) * gPowR1 * gi * logFactor;
      }
      if (gk != 0.0) {
        term += std::pow(g, r - 2.0) * (alpha * r * (r - 1.0)) * gk * gi;
      }
    }
    if (gik != 0.0) term += gPowR1 * (alpha * r) * gik;
    sum += term;
  }
  return sum;
}
