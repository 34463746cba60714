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
  const qelMyMatrix* robust = r.robustVarCovar.get();
  qelCorrelation c;
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = a + 1; b < n; ++b) {
      const Coefficient& x = free[a];
      const Coefficient& y = free[b];
      c.setClassical(v, x.index, y.index, x.estimated, y.estimated);
      Pair p;
      p.first = a;
      p.second = b;
      p.correl = c.correl;
      p.ttest = c.ttest;
      p.tested = !(x.zero && y.zero) && c.tested;
      p.robust = hasRobustFigure(x) && hasRobustFigure(y);
      p.robustCorrel = 0.0;
      p.robustTtest = 0.0;
      p.robustTested = false;
      if (p.robust) {
        c.setRobust(*robust, x.index, y.index, x.estimated, y.estimated);
        p.robustCorrel = c.robustCorrel;
        p.robustTtest = c.robustTtest;
        p.robustTested = !(x.robustZero && y.robustZero) && c.robustTested;
      }
      pairs.push_back(p);
    }
  }
  // The key of qelCompareCorrelation; a pair without a t-test goes with
  // those whose t-test is not a number. Taken at each comparison rather
  // than kept: the pairs are many, and the key costs a few instructions.
  auto key = [](const Pair& p) {
    return (!p.tested || std::isnan(p.ttest)) ? HUGE_VAL : std::fabs(p.ttest);
  };
  std::sort(pairs.begin(), pairs.end(), [&key](const Pair& x, const Pair& y) {
    const qelReal kx = key(x);
    const qelReal ky = key(y);
    if (kx != ky) return kx < ky;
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
  const Pair& p = pairs[k];
  const unsigned long i = free[p.first].index;
  const unsigned long j = free[p.second].index;
  qelCorrelation c;
  c.covar = result.varCovar->rowPtr[i][j];
  c.correl = p.correl;
  c.ttest = p.ttest;
  c.tested = p.tested;
  if (p.robust) {
    c.robustCovar = result.robustVarCovar->rowPtr[i][j];
    c.robustCorrel = p.robustCorrel;
    c.robustTtest = p.robustTtest;
    c.robustTested = p.robustTested;
  }
  return c;
}
