// The value of a network GEV nest and its first derivatives in y_i, in the
// model's mu and in one model parameter.
//
// With r_s = mu_n / mu_s, G_n = sum_s alpha_s G_s^r_s. A successor whose
// value is exactly 0 adds nothing (no power or logarithm of 0 is taken).
// Successors below which alternative i does not lie are skipped for the
// derivatives in y_i: their derivatives are 0.

#include <cmath>
#include <sstream>

#include "qelErrNumerical.h"
#include "qelError.h"
#include "qelNetworkGevNest.h"

namespace {

// Stores a numerical failure; the result is 0.
qelReal numerical(const qelString& text, qelError*& err) {
  err = new qelErrNumerical(text);
  return 0.0;
}

}  // namespace

qelReal qelNetworkGevNest::evaluate(const std::vector<qelReal>* x,
                                    const std::vector<qelReal>* param,
                                    const qelReal* mu,
                                    const qelValueBlock<qelBoolean>& available,
                                    qelError*& err) {
  if (failed(err)) return 0.0;
  if (successors.empty()) return noSuccessor(err);
  const qelReal muN = ownMu(param, mu);
  qelReal sum = 0.0;
  for (unsigned long s = 0; s < successors.size(); ++s) {
    qelNetworkGevNode* node = successors[s];
    const qelReal alpha = (*param)[alphaIndices[s]];
    const qelReal muS = (*param)[node->getMuIndex()];
    const qelReal g = node->evaluate(x, param, mu, available, err);
    if (failed(err)) return 0.0;
    if (g == 0.0) continue;
    const qelReal term = std::pow(g, muN / muS) * alpha;
    if (!std::isfinite(term)) {
      std::ostringstream str;
      str << "Numerical problem: " << alpha << "*pow(" << g << "," << muN
          << "/" << muS << ")";
      return numerical(str.str(), err);
    }
    sum += term;
  }
  if (!std::isfinite(sum)) {
    std::ostringstream str;
    str << "Numerical problem: " << getModelName() << " = " << sum;
    return numerical(str.str(), err);
  }
  return sum;
}

qelReal qelNetworkGevNest::getDerivative_xi(
    unsigned long i, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (failed(err)) return 0.0;
  if (available[i] == 0) return 0.0;
  if (successors.empty()) return noSuccessor(err);
  const qelReal muN = ownMu(param, mu);
  qelReal sum = 0.0;
  for (unsigned long s = 0; s < successors.size(); ++s) {
    qelNetworkGevNode* node = successors[s];
    if (node->canSkipDerivativesIn(i)) continue;
    const qelReal alpha = (*param)[alphaIndices[s]];
    const qelReal r = muN / (*param)[node->getMuIndex()];
    const qelReal g = node->evaluate(x, param, mu, available, err);
    if (failed(err)) return 0.0;
    const qelReal d = node->getDerivative_xi(i, x, param, mu, available, err);
    if (failed(err)) return 0.0;
    if (d == 0.0 || g == 0.0) continue;
    const qelReal term = std::pow(g, r - 1.0) * (alpha * r) * d;
    if (!std::isfinite(term)) {
      std::ostringstream str;
      str << "Numerical problem: " << alpha << "*" << r << "*pow(" << g << ","
          << r - 1.0 << ")*" << d;
      return numerical(str.str(), err);
    }
    sum += term;
  }
  if (!std::isfinite(sum)) {
    std::ostringstream str;
    str << "Numerical problem: derivative of " << getModelName() << " in y_"
        << i << " = " << sum;
    return numerical(str.str(), err);
  }
  return sum;
}

qelReal qelNetworkGevNest::getDerivative_mu(
    const std::vector<qelReal>* x, const std::vector<qelReal>* param,
    const qelReal* mu, const qelValueBlock<qelBoolean>& available,
    qelError*& err) {
  if (failed(err)) return 0.0;
  if (!isRoot()) return 0.0;
  if (successors.empty()) return noSuccessor(err);
  const qelReal m = *mu;
  qelReal sum = 0.0;
  for (unsigned long s = 0; s < successors.size(); ++s) {
    qelNetworkGevNode* node = successors[s];
    const qelReal alpha = (*param)[alphaIndices[s]];
    const qelReal muS = (*param)[node->getMuIndex()];
    const qelReal g = node->evaluate(x, param, mu, available, err);
    if (failed(err)) return 0.0;
    if (g == 0.0) continue;
    sum += std::log(g) * (std::pow(g, m / muS) * (alpha / muS));
  }
  return sum;
}

// For each successor s the term alpha_s G_s^r_s depends on theta_k
// directly (theta_k is mu_n, mu_s or alpha_s) and through G_s (theta_k
// lies below s): both parts are summed over every successor, so that each
// path to the node or link of theta_k counts. In a graph without cycles
// nothing below s holds mu_n or alpha_s, and G_s is not differentiated
// for them.
qelReal qelNetworkGevNest::getDerivative_param(
    unsigned long k, const std::vector<qelReal>* x,
    const std::vector<qelReal>* param, const qelReal* mu,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (failed(err)) return 0.0;
  if (successors.empty()) return noSuccessor(err);
  const qelReal muN = ownMu(param, mu);
  const bool ownMuCase = (k == muIndex);
  qelReal sum = 0.0;
  for (unsigned long s = 0; s < successors.size(); ++s) {
    qelNetworkGevNode* node = successors[s];
    const unsigned long muIdx = node->getMuIndex();
    const bool linkCase = (k == alphaIndices[s]);
    const bool succMuCase = (k == muIdx);
    qelReal d = 0.0;
    if (!ownMuCase && !linkCase) {
      d = node->getDerivative_param(k, x, param, mu, available, err);
      if (failed(err)) return 0.0;
    }
    if (d == 0.0 && !ownMuCase && !linkCase && !succMuCase) continue;
    const qelReal g = node->evaluate(x, param, mu, available, err);
    if (failed(err)) return 0.0;
    if (g == 0.0) continue;
    const qelReal alpha = (*param)[alphaIndices[s]];
    const qelReal muS = (*param)[muIdx];
    const qelReal r = muN / muS;
    const qelReal gPowR = std::pow(g, r);
    qelReal term = 0.0;
    if (linkCase) term += gPowR;
    if (ownMuCase) term += (alpha / muS) * gPowR * std::log(g);
    if (succMuCase) term -= alpha * (muN / (muS * muS)) * gPowR * std::log(g);
    if (d != 0.0) term += std::pow(g, r - 1.0) * (alpha * r * d);
    sum += term;
  }
  return sum;
}
