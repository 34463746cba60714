// Automatic scaling of the linear utilities: every attribute is divided by
// a power of ten and every coefficient that multiplies it is multiplied by
// the same power, so that each term of a utility keeps its value; after
// the estimation the coefficients and the variance-covariance matrices are
// brought back to the units of the data.

#include <numeric>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"

namespace {

// Union-find over the coefficients and the attributes that the terms join.
class qelScaleGroups {
 public:
  explicit qelScaleGroups(unsigned long n) : parent(n) {
    std::iota(parent.begin(), parent.end(), 0UL);
  }
  unsigned long find(unsigned long k) {
    while (parent[k] != k) {
      parent[k] = parent[parent[k]];
      k = parent[k];
    }
    return k;
  }
  void join(unsigned long a, unsigned long b) { parent[find(a)] = find(b); }

 private:
  std::vector<unsigned long> parent;
};

}  // namespace

qelVariables* qelModelSpec::getAttributesScale() { return &attributeScales; }

// A term b * x keeps its value only when b and x carry the same scale.
// Coefficients and attributes joined by terms (directly or through a chain
// of shared attributes and coefficients) therefore form one group, which
// takes the largest level of magnitude of its attributes (at least 1).
void qelModelSpec::identifyScales(qelVariables* levels, qelError*& err) {
  if (levels == NULL) {
    err = new qelErrNullPointer("qelVariables");
    WARNING(err->describe());
    return;
  }
  betaScales.resize(getNbrOrigBeta(), 1.0);
  attributeScales.resize(getNbrUsedAttributes(), 1.0);
  if (!nonLinearUtilities.empty()) {
    err = new qelErrMiscError(
        "No automatic scaling is possible for nonlinear utilities");
    WARNING(err->describe());
    return;
  }
  if ((nonLinearEqualityConstraints != nullptr &&
       !nonLinearEqualityConstraints->empty()) ||
      (nonLinearInequalityConstraints != nullptr &&
       !nonLinearInequalityConstraints->empty())) {
    err = new qelErrMiscError(
        "No automatic scaling is possible with nonlinear constraints");
    WARNING(err->describe());
    return;
  }
  for (qelReal& s : betaScales) {
    s = 1.0;
  }

  // The terms as (coefficient id, attribute id), checked once.
  const unsigned long nbrBetas = betaScales.size();
  const unsigned long nbrLevels = levels->size();
  std::vector<std::pair<unsigned long, unsigned long> > terms;
  for (const auto& alt : alternatives) {
    for (const qelUtilTerm& term : alt.second.linearUtility) {
      const unsigned long a = term.xId;
      if (a >= nbrLevels) {
        err = new qelErrOutOfRange<unsigned long>(a, 0, nbrLevels - 1);
        WARNING(err->describe());
        return;
      }
      if (a >= attributeScales.size()) {
        err = new qelErrOutOfRange<unsigned long>(
            a, 0, static_cast<unsigned long>(attributeScales.size()) - 1);
        WARNING(err->describe());
        return;
      }
      qelBoolean found = qelFALSE;
      qelBetaLikeParameter beta = getBeta(term.beta, &found);
      if (!found) {
        err = new qelErrMiscError("Unknown parameter " + term.beta);
        WARNING(err->describe());
        return;
      }
      if (beta.id >= nbrBetas) {
        err = new qelErrOutOfRange<unsigned long>(beta.id, 0, nbrBetas - 1);
        WARNING(err->describe());
        return;
      }
      terms.push_back(std::make_pair(beta.id, a));
    }
  }

  // Node b for coefficient b, node nbrBetas + a for attribute a.
  qelScaleGroups groups(nbrBetas + nbrLevels);
  for (const auto& t : terms) {
    groups.join(t.first, nbrBetas + t.second);
  }
  std::vector<qelReal> groupScale(nbrBetas + nbrLevels, 1.0);
  for (const auto& t : terms) {
    qelReal& s = groupScale[groups.find(t.first)];
    // A level that is not a number never enters a scale.
    s = qelMax((*levels)[t.second], s);
  }
  for (const auto& t : terms) {
    const qelReal s = groupScale[groups.find(t.first)];
    betaScales[t.first] = s;
    attributeScales[t.second] = s;
  }
}

namespace {

// The scale of a beta record, 1 when the scales do not cover its id.
qelReal scaleOf(const qelVariables& scales, const qelBetaLikeParameter& b) {
  return (b.id < scales.size()) ? scales[b.id] : 1.0;
}

}  // namespace

void qelModelSpec::scaleBetaParameters() {
  // Applied once: a second call would scale the records twice.
  if (!automaticScaling || betaRecordsScaled) {
    return;
  }
  bumpParameterGeneration();
  for (auto& e : betas) {
    qelBetaLikeParameter& b = e.second;
    const qelReal s = scaleOf(betaScales, b);
    DEBUG_MESSAGE("Scale " << b.name << " by " << s);
    b.defaultValue *= s;
    b.lowerBound *= s;
    b.upperBound *= s;
    b.estimated *= s;
  }
  betaRecordsScaled = qelTRUE;
}

void qelModelSpec::unscaleBetaParameters() {
  if (!automaticScaling || !betaRecordsScaled) {
    return;
  }
  bumpParameterGeneration();
  for (auto& e : betas) {
    qelBetaLikeParameter& b = e.second;
    const qelReal s = scaleOf(betaScales, b);
    DEBUG_MESSAGE("Scale " << b.name << " by " << s);
    b.defaultValue /= s;
    b.lowerBound /= s;
    b.upperBound /= s;
    b.estimated /= s;
  }
  betaRecordsScaled = qelFALSE;
}

// The matrix is over the scaled estimation vector theta_s = D theta, where
// D holds the scale of each free beta and 1 for every other parameter: the
// matrix of theta is D^-1 M D^-1. An element is divided by the scales of
// both its row and its column, so that the covariances between a beta and
// a parameter of another family are unscaled too.
std::vector<qelReal> qelModelSpec::scalesOfIndices() {
  std::vector<qelReal> scaleOfIndex(getNbrNonFixedParameters(), 1.0);
  for (const auto& e : betas) {
    const qelBetaLikeParameter& b = e.second;
    if (b.isFixed || b.hasDiscreteDistribution ||
        b.index >= scaleOfIndex.size()) {
      continue;
    }
    scaleOfIndex[b.index] = scaleOf(betaScales, b);
  }
  return scaleOfIndex;
}

std::vector<qelReal> qelModelSpec::getReportedDivisors() {
  if (!automaticScaling) {
    return std::vector<qelReal>(getNbrNonFixedParameters(), 1.0);
  }
  return scalesOfIndices();
}

void qelModelSpec::unscaleMatrix(qelMyMatrix* m, qelError*& err) {
  if (m == NULL) {
    err = new qelErrNullPointer("qelMyMatrix");
    return;
  }
  std::vector<qelReal> scaleOfIndex = scalesOfIndices();
  for (unsigned long i = 0; i < m->nRows; ++i) {
    const qelReal si = (i < scaleOfIndex.size()) ? scaleOfIndex[i] : 1.0;
    for (unsigned long j = 0; j < m->nCols; ++j) {
      const qelReal sj = (j < scaleOfIndex.size()) ? scaleOfIndex[j] : 1.0;
      m->rowPtr[i][j] /= si * sj;
    }
  }
}
