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
  static_assert(sizeof(Pair) == 16, "a pair takes 16 bytes");
  const std::size_t n = free.size();
  pairs.reserve(n * (n - (n != 0)) / 2);
  qelCorrelation c;
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = a + 1; b < n; ++b) {
      const Coefficient& x = free[a];
      const Coefficient& y = free[b];
      c.setClassical(v, x.index, y.index, x.estimated, y.estimated);
      const bool tested = !(x.zero && y.zero) && c.tested;
      // The key of qelCompareCorrelation; a pair without a t-test goes
      // with those whose t-test is not a number.
      pairs.push_back({(!tested || std::isnan(c.ttest)) ? HUGE_VAL
                                                        : std::fabs(c.ttest),
                       a, b});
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

qelCorrelation qelCorrelationPairs::statisticsOf(const Coefficient& x,
                                                 const Coefficient& y) const {
  qelCorrelation c;
  c.setClassical(*result.varCovar, x.index, y.index, x.estimated,
                 y.estimated);
  // Two coefficients that nothing free moves have no t-test of their
  // difference.
  c.tested = !(x.zero && y.zero) && c.tested;
  if (hasRobustFigure(x) && hasRobustFigure(y)) {
    c.setRobust(*result.robustVarCovar, x.index, y.index, x.estimated,
                y.estimated);
    c.robustTested = !(x.robustZero && y.robustZero) && c.robustTested;
  }
  return c;
}

qelCorrelation qelCorrelationPairs::statistics(std::size_t k) const {
  return statisticsOf(first(k), second(k));
}
