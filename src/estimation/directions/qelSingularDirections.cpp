// The singular directions of the projected, equilibrated Hessian of the
// variance-covariance step, over the estimation vector, the variables that
// they hold, and the inverse on the directions that the data determine.

#include "qelSingularDirections.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelSvd.h"
#include "qelSymmetricScaling.h"

// The singular directions v of the projected Hessian as directions of the
// estimation vector: D Z v (Z given by its rows zt, or none), of length 1,
// with zeros at the held variables.
qelSingularVectors qelDirectionsOverTheVariables(
    const qelSingularVectors& reduced, const qelMyMatrix* zt,
    const qelVariables& scales, const std::vector<unsigned long>& free,
    unsigned long n) {
  qelSingularVectors directions;
  for (const auto& entry : reduced) {
    qelVariables v = entry.second;
    if (zt != NULL) {
      v.assign(free.size(), 0.0);
      for (unsigned long a = 0; a < zt->nRows; ++a) {
        for (unsigned long b = 0; b < zt->nCols; ++b) {
          v[b] += entry.second[a] * zt->rowPtr[a][b];
        }
      }
    }
    directions.insert(std::make_pair(entry.first, v));
  }
  qelSingularVectors result;
  for (const auto& entry : qelUnscaleDirections(directions, scales)) {
    qelVariables full(n, 0.0);
    for (unsigned long a = 0; a < free.size(); ++a) {
      full[free[a]] = entry.second[a];
    }
    result.insert(std::make_pair(entry.first, full));
  }
  return result;
}

// The free variables (by their index) whose component reaches
// gevSingularValueThreshold in one of the singular directions listed (the
// columns of v), each over the free variables as Z v (zt holding the rows
// of Z', or none) in the equilibrated units, of length 1; in increasing
// order.
std::vector<unsigned long> qelVariablesAlong(
    const qelMyMatrix& v, const std::vector<unsigned long>& at,
    const qelMyMatrix* zt, const std::vector<unsigned long>& free) {
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  std::vector<bool> along(free.size(), false);
  for (unsigned long m : at) {
    for (unsigned long a = 0; a < free.size(); ++a) {
      qelReal component = 0.0;
      if (zt == NULL) {
        component = v.rowPtr[a][m];
      } else {
        for (unsigned long r = 0; r < zt->nRows; ++r) {
          component += v.rowPtr[r][m] * zt->rowPtr[r][a];
        }
      }
      if (!(std::fabs(component) < threshold)) along[a] = true;
    }
  }
  std::vector<unsigned long> variables;
  for (unsigned long a = 0; a < free.size(); ++a) {
    if (along[a]) variables.push_back(free[a]);
  }
  return variables;
}

// V diag(1 / w) U' over the singular values that are not listed: the
// inverse of the decomposed matrix on the directions that the listed ones
// leave.
qelMyMatrix qelPseudoInverse(const qelSvd& svd,
                             const std::vector<unsigned long>& without) {
  const qelMyMatrix& u = *svd.getU();
  const qelMyMatrix& v = *svd.getV();
  const qelVariables& w = *svd.getSingularValues();
  qelVariables reciprocal(w.size(), 0.0);
  for (unsigned long m = 0; m < w.size(); ++m) {
    if (!std::binary_search(without.begin(), without.end(), m)) {
      reciprocal[m] = 1.0 / w[m];
    }
  }
  qelMyMatrix inverse(v.nRows, u.nRows);
  for (unsigned long i = 0; i < v.nRows; ++i) {
    for (unsigned long j = 0; j < u.nRows; ++j) {
      qelReal sum = 0.0;
      for (unsigned long m = 0; m < w.size(); ++m) {
        sum += v.rowPtr[i][m] * reciprocal[m] * u.rowPtr[j][m];
      }
      inverse.rowPtr[i][j] = sum;
    }
  }
  return inverse;
}

// Zeros in the rows and columns of the variables listed. The inverse on
// the directions that the data determine gives the variance of every
// combination of the estimates that they determine, whichever inverse of
// the singular matrix it is, and the same sandwich (the scores have no
// component along the others): the figures of the other variables are
// those of any of them, and are taken before the rows are cleared.
void qelClearVariables(const std::vector<unsigned long>& at, qelMyMatrix& m) {
  for (unsigned long i : at) {
    for (unsigned long j = 0; j < m.nRows && i < m.nCols; ++j) {
      m.rowPtr[j][i] = 0.0;
    }
    if (i < m.nRows) std::fill(m.rowPtr[i], m.rowPtr[i] + m.nCols, 0.0);
  }
}

// The unit direction of each variable listed, with the singular value 0,
// into the directions; their names.
std::vector<qelString> qelAddUnitDirections(
    const std::vector<unsigned long>& at, unsigned long n,
    qelSingularVectors* eigenVectors) {
  std::vector<qelString> names;
  for (unsigned long i : at) {
    qelVariables direction(n, 0.0);
    direction[i] = 1.0;
    eigenVectors->insert(std::make_pair(0.0, direction));
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  return names;
}
