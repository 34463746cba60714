// The ordered pairs of the correlation tables, shared by the text and HTML
// reports of one estimation.

#include "qelCorrelationPairs.h"

#include <algorithm>
#include <cmath>

#include "qelBetaLikeParameter.h"
#include "qelEstimationResult.h"

qelCorrelationPairs::qelCorrelationPairs(
    const std::map<qelString, qelBetaLikeParameter>& betas,
    const qelEstimationResult& r)
    : result(r) {
  if (!r.isVarCovarAvailable || r.varCovar == nullptr) return;
  const qelMyMatrix& v = *r.varCovar;
  // The map's order is the byte order of the names: positions in this
  // list compare as the names do.
  for (const auto& b : betas) {
    const qelBetaLikeParameter& p = b.second;
    if (p.isFixed || p.hasDiscreteDistribution) continue;
    if (p.index >= v.nRows || p.index >= v.nCols) continue;
    using Figure = qelEstimationResult::Figure;
    const Figure classical = r.figureOf(p.index, false);
    if (classical == Figure::Withheld) continue;
    const Figure robust = r.figureOf(p.index, true);
    free.push_back({&b.first, p.index, p.estimated,
                    robust == Figure::Withheld,
                    classical == Figure::Zero, robust == Figure::Zero});
  }
  const std::size_t n = free.size();
  pairs.reserve(n * (n - (n != 0)) / 2);
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = a + 1; b < n; ++b) {
      qelCorrelation c;
      c.setClassical(v, free[a].index, free[b].index, free[a].estimated,
                     free[b].estimated);
      // The key of qelCompareCorrelation; a pair without a t-test goes
      // with those whose t-test is not a number.
      const bool tested = !(free[a].zero && free[b].zero) && c.tested;
      const qelReal key = (!tested || std::isnan(c.ttest))
                              ? HUGE_VAL
                              : std::fabs(c.ttest);
      pairs.push_back({key, a, b});
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
    if (x.key != y.key) return x.key < y.key;
    if (x.first != y.first) return x.first < y.first;
    return x.second < y.second;
  });
}

bool qelCorrelationPairs::hasRobustFigure(const Coefficient& c) const {
  // The robust matrix as the record holds it when a table asks.
  const qelMyMatrix* robust = result.robustVarCovar.get();
  return result.isRobustVarCovarAvailable && robust != nullptr &&
         c.index < robust->nRows && c.index < robust->nCols &&
         !c.robustWithheld;
}

qelCorrelation qelCorrelationPairs::statistics(std::size_t k) const {
  const Coefficient& a = first(k);
  const Coefficient& b = second(k);
  qelCorrelation c;
  c.setClassical(*result.varCovar, a.index, b.index, a.estimated,
                 b.estimated);
  if (hasRobustFigures(k)) {
    c.setRobust(*result.robustVarCovar, a.index, b.index, a.estimated,
                b.estimated);
  }
  return c;
}

bool qelCorrelationPairs::isTested(std::size_t k, bool robust) const {
  const Coefficient& a = first(k);
  const Coefficient& b = second(k);
  if (robust ? (a.robustZero && b.robustZero) : (a.zero && b.zero)) {
    return false;
  }
  const qelCorrelation c = statistics(k);
  return robust ? c.robustTested : c.tested;
}
