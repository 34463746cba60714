// Queries about the draws of the random coefficients: the descriptors of
// each draw attribute (distribution, panel flag, mass at zero), the
// covariance parameter of a pair of coefficients and the draw of the
// coefficient that the SNP terms transform.

#include <cassert>

#include "qelDisplay.h"
#include "qelErrOutOfRange.h"
#include "qelModelSpec.h"

namespace {

// The range error of a draw-attribute query: k is not below n.
qelError* drawOutOfRange(unsigned long k, unsigned long n) {
  qelError* err = new qelErrOutOfRange<unsigned long>(k, 0, n - 1);
  WARNING(err->describe());
  return err;
}

}  // namespace

unsigned long qelModelSpec::getNbrDrawAttributesPerObservation() const {
  return nbrOfDrawAttributes;
}

qelDistribType qelModelSpec::getDistributionOfDraw(unsigned long k,
                                                   qelError*& err) {
  if (k >= drawDistributions.size()) {
    err = drawOutOfRange(k, drawDistributions.size());
    // Neither normal nor uniform: a caller that ignored err cannot draw.
    return static_cast<qelDistribType>(2);
  }
  return drawDistributions[k];
}

qelBoolean qelModelSpec::isDrawPanel(unsigned long k, qelError*& err) {
  if (k >= drawPanelFlags.size()) {
    err = drawOutOfRange(k, drawPanelFlags.size());
    return qelFALSE;
  }
  return drawPanelFlags[k];
}

qelReal qelModelSpec::getMassAtZero(unsigned long k, qelError*& err) {
  if (k >= drawMassesAtZero.size()) {
    err = drawOutOfRange(k, drawMassesAtZero.size());
    return 0.0;
  }
  return drawMassesAtZero[k];
}

qelBetaLikeParameter* qelModelSpec::getCovarianceParameter(
    const qelString& a, const qelString& b) {
  if (a == b) {
    // The covariance of a coefficient with itself is its spread.
    for (auto& e : randomParameters) {
      if (e.second.first.name == a) {
        return e.second.first.scaleParameter;
      }
    }
    return NULL;
  }
  std::map<std::pair<qelString, qelString>, qelBetaLikeParameter*>::iterator
      i = covarianceParameters.find(std::make_pair(a, b));
  if (i != covarianceParameters.end()) {
    return i->second;
  }
  i = covarianceParameters.find(std::make_pair(b, a));
  if (i != covarianceParameters.end()) {
    return i->second;
  }
  return NULL;
}

unsigned long qelModelSpec::getIdSnpAttribute(qelBoolean* found) const {
  assert(found != NULL);
  if (snpBaseParameter.empty()) {
    *found = qelFALSE;
    return qelBadId;
  }
  return getRandomAttributeId(snpBaseParameter, found);
}

unsigned short qelModelSpec::orderOfSnpTerm(unsigned short k,
                                            qelError*& err) {
  if (k >= snpOrders.size()) {
    const unsigned short upper =
        static_cast<unsigned short>(snpOrders.size() - 1);
    err = new qelErrOutOfRange<unsigned short>(k, 0, upper);
    WARNING(err->describe());
    return 65535;
  }
  return snpOrders[k];
}

std::vector<unsigned long> qelModelSpec::getIdOfSnpBetaParameters() const {
  return snpCoefficientIds;
}
