// The pairs of a variance-covariance matrix whose correlation lies outside
// [-1, 1] beyond rounding: the matrix is no variance along them, and their
// figures are withheld with a message, never clamped to 1. The robust
// matrix's rounding is measured from the sizes of its products' terms,
// which a pair of attributes nearly alike makes a billion times its
// entries; the classical inverse's entries keep their digits along such a
// pair, and its rounding is that of qelCorrelationRounding. Called by the
// variance step on its classical and robust matrices.

#include "qelBeyondOneCorrelations.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>
#include <vector>

#include "qelCorrelation.h"
#include "qelFlatDirectionReader.h"
#include "qelDisplay.h"
#include "qelModelSpec.h"
#include "qelSingularDirections.h"
#include "qelStringUtils.h"

namespace {

// The variables of the pairs, in increasing order.
std::vector<unsigned long> variablesOfPairs(
    const std::vector<qelCorrelationBeyondOne>& pairs) {
  std::vector<unsigned long> at;
  for (const qelCorrelationBeyondOne& p : pairs) {
    at.push_back(p.first);
    at.push_back(p.second);
  }
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// That the matrix is no variance along those variables, with the farthest
// pair's correlation, and that they lose their figures: the text said.
qelString sayBeyondOne(const std::vector<qelCorrelationBeyondOne>& pairs,
                       const std::vector<unsigned long>& at, bool robust) {
  std::vector<qelString> names;
  for (unsigned long i : at) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  const qelCorrelationBeyondOne& p = pairs.front();
  std::ostringstream str;
  str << "The " << (robust ? "robust " : "")
      << "variance-covariance matrix is no variance along "
      << joinNames(names) << ": the " << (robust ? "robust " : "")
      << "correlation of "
      << qelModelSpec::the()->getEstimatedParameterName(p.first) << " and "
      << qelModelSpec::the()->getEstimatedParameterName(p.second)
      << " in it is " << p.correlation
      << ", outside [-1, 1] beyond the rounding of its entries. Their "
      << (robust ? "robust " : "")
      << "standard errors are not available; the other parameters keep "
         "theirs";
  GENERAL_MESSAGE(str.str());
  return str.str();
}

// The variables of `at` whose variance in v is negative or not a number
// beyond `rounding` (null: any): v is no variance along them. A variance
// of exactly 0 is a held one's.
std::vector<unsigned long> noVarianceAlong(const std::vector<unsigned long>& at,
                                           const qelMyMatrix& v,
                                           const qelMyMatrix* rounding) {
  std::vector<unsigned long> found;
  for (unsigned long i : at) {
    if (i >= v.nRows || i >= v.nCols) continue;
    const qelReal vii = v.rowPtr[i][i];
    if (vii >= 0.0 && std::isfinite(vii)) continue;
    const qelReal within = (rounding != nullptr && i < rounding->nRows &&
                            i < rounding->nCols)
                               ? std::fabs(rounding->rowPtr[i][i])
                               : 0.0;
    if (std::isfinite(vii) && -vii <= within) continue;
    found.push_back(i);
  }
  return found;
}

// That the matrix is no variance along those variables, with the first
// one's variance, and that they lose their figures: the text said.
qelString sayNoVariance(const std::vector<unsigned long>& at,
                        const qelMyMatrix& v, bool robust) {
  std::vector<qelString> names;
  for (unsigned long i : at) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  const unsigned long first = at.front();
  const char* kind = robust ? "robust " : "";
  std::ostringstream str;
  const qelReal variance = v.rowPtr[first][first];
  str << "The " << kind << "variance-covariance matrix is no variance along "
      << joinNames(names) << ": the " << kind << "variance of "
      << names.front() << " in it is ";
  if (std::isnan(variance)) {
    str << "not a number";
  } else {
    str << variance << ", negative"
        << (robust ? " beyond the rounding of its entries" : "");
  }
  str << ". Their " << kind
      << "standard errors are not available; the other parameters keep "
         "theirs";
  GENERAL_MESSAGE(str.str());
  return str.str();
}

// Whether the covariance of i and j in v lies beyond `times` the product
// `root` of their standard errors in size, both variances positive.
bool beyond(const qelMyMatrix& v, unsigned long i, unsigned long j,
            qelReal times, qelReal* root) {
  *root = std::sqrt(v.rowPtr[i][i] * v.rowPtr[j][j]);
  return *root > 0.0 && std::fabs(v.rowPtr[i][j]) > times * *root;
}

// Calls visit(i, j, root) for each pair of `at` (i before j) beyond
// `times` (beyond).
template <typename Visit>
void forPairsBeyond(const std::vector<unsigned long>& at, const qelMyMatrix& v,
                    qelReal times, Visit visit) {
  for (unsigned long a = 0; a < at.size(); ++a) {
    for (unsigned long b = a + 1; b < at.size(); ++b) {
      const unsigned long i = at[a];
      const unsigned long j = at[b];
      if (i >= v.nRows || j >= v.nRows) continue;
      qelReal root = 0.0;
      if (beyond(v, i, j, times, &root)) visit(i, j, root);
    }
  }
}

// The pairs of `at` whose correlation in v lies beyond 1 in size by more
// than the reports hold to 1 themselves, which the test has found within
// rounding: the covariance taken onto +-sqrt(v_ii v_jj).
void ontoUnitCorrelations(const std::vector<unsigned long>& at,
                          qelMyMatrix& v) {
  forPairsBeyond(at, v, 1.0 + qelCorrelationRounding,
                 [&v](unsigned long i, unsigned long j, qelReal root) {
                   v.rowPtr[i][j] = v.rowPtr[j][i] =
                       std::copysign(root, v.rowPtr[i][j]);
                 });
}

// What the robust matrix cannot hold, within the rounding of its entries:
// the variables whose robust variance that rounding moves by more than
// the printed standard errors allow (twice figurePrecision of it), and the
// pairs whose correlation lies near 1 in size or beyond, where it moves
// the correlation by more than figurePrecision, whichever side of 1 the
// double puts it. Their robust figures are withheld, never taken onto 1.
struct Coarse {
  std::vector<unsigned long> variables;
  qelReal worstVariance = 0.0;
  std::vector<qelCorrelationBeyondOne> pairs;
};

Coarse coarseRounding(const std::vector<unsigned long>& at,
                      const qelMyMatrix& v, const qelMyMatrix& rounding) {
  Coarse out;
  for (unsigned long i : at) {
    if (i >= v.nRows || i >= rounding.nRows) continue;
    const qelReal vii = v.rowPtr[i][i];
    if (qelBeyondOneCorrelations::roundingMovesVariance(rounding.rowPtr[i][i],
                                                        vii)) {
      out.variables.push_back(i);
      out.worstVariance =
          std::max(out.worstVariance,
                   std::fabs(rounding.rowPtr[i][i]) / std::fabs(vii));
    }
  }
  forPairsBeyond(at, v, 1.0 - qelRobustNearOne,
                 [&](unsigned long i, unsigned long j, qelReal root) {
                   const qelReal within =
                       qelCorrelationRoundingOf(v, rounding, i, j);
                   if (within > qelFlatDirectionReader::figurePrecision) {
                     out.pairs.push_back({i, j, v.rowPtr[i][j] / root, within});
                   }
                 });
  std::sort(out.pairs.begin(), out.pairs.end(),
            [](const qelCorrelationBeyondOne& x,
               const qelCorrelationBeyondOne& y) {
              return x.rounding > y.rounding;
            });
  std::vector<unsigned long> paired = variablesOfPairs(out.pairs);
  std::vector<unsigned long> all;
  std::set_union(out.variables.begin(), out.variables.end(), paired.begin(),
                 paired.end(), std::back_inserter(all));
  out.variables.swap(all);
  return out;
}

// That the robust matrix cannot hold the figures of those variables, with
// the widest pair's correlation and rounding, or the widest rounding of a
// variance: the text said.
qelString sayCoarse(const Coarse& coarse) {
  std::vector<qelString> names;
  for (unsigned long i : coarse.variables) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  std::ostringstream str;
  str << "The robust variance-covariance matrix cannot hold the robust "
         "figures of "
      << joinNames(names) << ": ";
  if (!coarse.pairs.empty()) {
    const qelCorrelationBeyondOne& p = coarse.pairs.front();
    str << "the robust correlation of "
        << qelModelSpec::the()->getEstimatedParameterName(p.first) << " and "
        << qelModelSpec::the()->getEstimatedParameterName(p.second)
        << " in it is " << p.correlation
        << ", and the rounding of its entries moves it by up to "
        << p.rounding;
  } else {
    str << "the rounding of its entries moves "
        << (coarse.variables.size() == 1 ? "a robust variance" : "their "
                                                                 "robust "
                                                                 "variances")
        << " by up to " << coarse.worstVariance << " of "
        << (coarse.variables.size() == 1 ? "itself" : "themselves");
  }
  str << ", more than the digits printed allow. Their robust standard errors "
         "are not available; the other parameters keep theirs";
  GENERAL_MESSAGE(str.str());
  return str.str();
}

}  // namespace

bool qelBeyondOneCorrelations::nearOne(const qelMyMatrix& v, unsigned long i,
                                       unsigned long j) {
  qelReal root = 0.0;
  return beyond(v, i, j, 1.0 - qelRobustNearOne, &root);
}

bool qelBeyondOneCorrelations::roundingMovesVariance(qelReal rounding,
                                                     qelReal variance) {
  // A negative variance that its rounding reaches is that rounding alone.
  return variance != 0.0 &&
         std::fabs(rounding) / std::fabs(variance) >
             2.0 * qelFlatDirectionReader::figurePrecision;
}

qelBeyondOneCorrelations::Withheld qelBeyondOneCorrelations::withhold(
    const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& withheld,
    const std::vector<unsigned long>& undetermined,
    const std::vector<unsigned long>& robustImprecise, qelMyMatrix* varCovar,
    qelMyMatrix* robustVarCovar, const qelMyMatrix* robustRounding) {
  Withheld out;
  std::vector<unsigned long>& correlationWithheld = out.classical;
  std::vector<unsigned long> kept;
  for (unsigned long i : free) {
    if (!std::binary_search(withheld.begin(), withheld.end(), i) &&
        !std::binary_search(undetermined.begin(), undetermined.end(), i)) {
      kept.push_back(i);
    }
  }
  // A negative variance is no figure, whatever the pairs beside it.
  const std::vector<unsigned long> negative =
      noVarianceAlong(kept, *varCovar, nullptr);
  if (!negative.empty()) {
    out.words.push_back(sayNoVariance(negative, *varCovar, false));
    std::vector<unsigned long> left;
    std::set_difference(kept.begin(), kept.end(), negative.begin(),
                        negative.end(), std::back_inserter(left));
    kept.swap(left);
  }
  const std::vector<qelCorrelationBeyondOne> classical =
      qelCorrelationsBeyondOne(*varCovar, kept);
  correlationWithheld = variablesOfPairs(classical);
  if (!classical.empty()) {
    out.words.push_back(sayBeyondOne(classical, correlationWithheld, false));
  }
  if (!negative.empty()) {
    std::vector<unsigned long> both;
    std::set_union(correlationWithheld.begin(), correlationWithheld.end(),
                   negative.begin(), negative.end(),
                   std::back_inserter(both));
    correlationWithheld.swap(both);
  }
  if (!correlationWithheld.empty()) {
    qelClearVariables(correlationWithheld, *varCovar);
    if (robustVarCovar != NULL) {
      qelClearVariables(correlationWithheld, *robustVarCovar);
    }
  }
  if (robustVarCovar == NULL) return out;
  std::vector<unsigned long> robustKept;
  for (unsigned long i : kept) {
    if (!std::binary_search(correlationWithheld.begin(),
                            correlationWithheld.end(), i) &&
        !std::binary_search(robustImprecise.begin(), robustImprecise.end(),
                            i)) {
      robustKept.push_back(i);
    }
  }
  if (robustRounding != nullptr &&
      (robustRounding->nRows < robustVarCovar->nRows ||
       robustRounding->nCols < robustVarCovar->nCols)) {
    robustRounding = nullptr;
  }
  // V B V is never negative but by its rounding, which the coarse test
  // below reads; a robust variance negative beyond it is no variance.
  const std::vector<unsigned long> robustNegative =
      noVarianceAlong(robustKept, *robustVarCovar, robustRounding);
  if (!robustNegative.empty()) {
    out.words.push_back(sayNoVariance(robustNegative, *robustVarCovar, true));
    qelClearVariables(robustNegative, *robustVarCovar);
    std::vector<unsigned long> left;
    std::set_difference(robustKept.begin(), robustKept.end(),
                        robustNegative.begin(), robustNegative.end(),
                        std::back_inserter(left));
    robustKept.swap(left);
  }
  const std::vector<qelCorrelationBeyondOne> robust =
      qelCorrelationsBeyondOne(*robustVarCovar, robustKept, robustRounding);
  if (!robust.empty()) {
    out.robust = variablesOfPairs(robust);
    out.words.push_back(sayBeyondOne(robust, out.robust, true));
    qelClearVariables(out.robust, *robustVarCovar);
  }
  if (!robustNegative.empty()) {
    std::vector<unsigned long> both;
    std::set_union(out.robust.begin(), out.robust.end(),
                   robustNegative.begin(), robustNegative.end(),
                   std::back_inserter(both));
    out.robust.swap(both);
  }
  std::vector<unsigned long> left;
  for (unsigned long i : robustKept) {
    if (!std::binary_search(out.robust.begin(), out.robust.end(), i)) {
      left.push_back(i);
    }
  }
  if (robustRounding != nullptr) {
    const Coarse coarse =
        coarseRounding(left, *robustVarCovar, *robustRounding);
    if (!coarse.variables.empty()) {
      const std::vector<unsigned long>& at = coarse.variables;
      out.words.push_back(sayCoarse(coarse));
      qelClearVariables(at, *robustVarCovar);
      std::vector<unsigned long> both;
      std::set_union(out.robust.begin(), out.robust.end(), at.begin(),
                     at.end(), std::back_inserter(both));
      out.robust.swap(both);
      std::vector<unsigned long> still;
      std::set_difference(left.begin(), left.end(), at.begin(), at.end(),
                          std::back_inserter(still));
      left.swap(still);
    }
  }
  ontoUnitCorrelations(left, *robustVarCovar);
  return out;
}
