// The draws of the random coefficients in the reading of the data: their
// descriptors and layout, read once from the specification with the check
// that one observation's draws fit in memory, and the draws of each row
// (a person's panel draws made at its first row, the mass-at-zero flags,
// the SNP polynomials of the base draw).

#include "qelSampleReadingState.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "qelAvailableMemory.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"
#include "qelRandomNumberGenerator.h"

using qelSampleReading::writeShortfall;

void qelSample::setupDraws(ReadingState& s, qelError*& err) {
  qelModelSpec* spec = s.spec;
  s.nSnp = spec->numberOfSnpTerms();
  qelBoolean found = qelFALSE;
  unsigned long snp = spec->getIdSnpAttribute(&found);
  s.snpAttribute = found ? snp : qelBadId;
  DEBUG_MESSAGE("Index of SNP attribute: " << s.snpAttribute);
  // A tenth is left for what the data and the allocator need beside.
  s.memoryLimit = 0.9 * qelAvailableMemory();
  if (s.nDraws == 0) {
    s.layout = std::make_shared<const qelDrawLayout>();
    return;
  }
  const unsigned long k = s.nDrawAttributes;
  s.drawPanel.assign(k, qelFALSE);
  s.drawMass.assign(k, 0.0);
  s.drawDistribution.assign(k, NORMAL_DIST);
  qelBoolean anyMass = qelFALSE;
  for (unsigned long i = 0; i < k; ++i) {
    s.drawPanel[i] = spec->isDrawPanel(i, err);
    if (err != NULL) return;
    s.drawMass[i] = spec->getMassAtZero(i, err);
    if (err != NULL) return;
    s.drawDistribution[i] = spec->getDistributionOfDraw(i, err);
    if (err != NULL) return;
    if (s.drawDistribution[i] != NORMAL_DIST &&
        s.drawDistribution[i] != UNIF_DIST) {
      std::ostringstream str;
      str << "Unknown distribution for draw number " << i;
      err = new qelErrMiscError(str.str());
      return;
    }
    if (s.drawMass[i] > 0.0) {
      anyMass = qelTRUE;
    }
  }
  s.snpOrders.assign(s.nSnp, 0);
  for (unsigned short t = 0; t < s.nSnp; ++t) {
    s.snpOrders[t] = spec->orderOfSnpTerm(t, err);
    if (err != NULL) return;
  }
  s.layout = std::make_shared<const qelDrawLayout>(s.nDraws, s.drawPanel,
                                                   anyMass, s.nSnp);
  // Nothing is allocated for the draws before they are known to fit.
  const qelReal need = s.layout->observationBytes() +
                       s.layout->individualBytes();
  // The reader's own record (with a panel block of its own until the first
  // row) and the copy of it in the individual being filled come on top of
  // the stored sample.
  s.residentBytes =
      2.0 * s.layout->observationBytes() + s.layout->individualBytes();
  if (!(need + s.residentBytes <= s.memoryLimit)) {
    std::ostringstream str;
    str << s.nDraws << " draws of " << k << " random coefficients need ";
    writeShortfall(str, need + s.residentBytes, " to read one observation",
                   s.memoryLimit);
    err = new qelErrMiscError(str.str());
  }
}

void qelSample::drawStage(ReadingState& s, qelError*& err) {
  if (s.nDraws == 0 || s.nDrawAttributes == 0) {
    return;
  }
  qelObservationData& obs = s.obs;
  const qelDrawLayout& layout = *s.layout;
  const unsigned long ownWidth = layout.getObservationWidth();
  const unsigned long panelWidth = layout.getIndividualWidth();
  std::map<unsigned long, std::shared_ptr<qelPanelDraws> >::iterator person =
      s.personDraws.find(s.currentPanelId);
  const qelBoolean known =
      (person != s.personDraws.end()) ? qelTRUE : qelFALSE;
  if (!known) {
    // The draws of a new person are made at its first row and serve its
    // later rows.
    checkMemory(s, layout.individualBytes(), err);
    if (err != NULL) {
      return;
    }
    person = s.personDraws
                 .insert(std::make_pair(s.currentPanelId,
                                        std::make_shared<qelPanelDraws>(layout)))
                 .first;
    s.memoryTotal += static_cast<unsigned long>(layout.individualBytes());
  }
  qelPanelDraws& pDraws = *person->second;
  obs.panelDraws = person->second;
  std::vector<qelReal>* pSnp = NULL;
  if (s.nSnp > 0) {
    std::vector<qelReal>& snp = s.personSnp[s.currentPanelId];
    if (!known) {
      snp.assign(layout.snpValueCount(), 0.0);
    }
    pSnp = &snp;
  }
  const qelBoolean keepFlags = layout.keepsMassAtZero();
  for (unsigned long k = 0; k < s.nDrawAttributes; ++k) {
    const qelBoolean panelDraw = s.drawPanel[k];
    const qelReal mass = s.drawMass[k];
    const unsigned long column = layout.getColumn(k);
    const qelBoolean snpBase = (k == s.snpAttribute) ? qelTRUE : qelFALSE;
    if (panelDraw && known) {
      if (snpBase && pSnp != NULL) {
        std::copy(pSnp->begin(), pSnp->end(),
                  obs.unifDrawsForSnpPolynomial.begin());
      }
      continue;
    }
    qelRandomNumberGenerator* generator =
        (s.drawDistribution[k] == NORMAL_DIST) ? s.normalGen
                                               : s.rectangularGen;
    for (unsigned long r = 0; r < s.nDraws; ++r) {
      qelReal d = generator->getNextValue(k, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
      qelReal u = 0.0;
      if (snpBase) {
        u = generator->getZeroOneDraw(err);
        if (err != NULL) {
          WARNING(err->describe());
          return;
        }
      }
      qelBoolean atZero = qelFALSE;
      if (mass > 0.0) {
        qelReal v = s.massSource->getUniform(err);
        if (err != NULL) {
          WARNING(err->describe());
          return;
        }
        atZero = (v <= mass) ? qelTRUE : qelFALSE;
      }
      if (panelDraw) {
        pDraws.values[r * panelWidth + column] = d;
        if (keepFlags) {
          pDraws.massAtZero[r * panelWidth + column] = atZero;
        }
      } else {
        obs.draws[r * ownWidth + column] = d;
        if (keepFlags) {
          obs.massAtZero[r * ownWidth + column] = atZero;
        }
      }
      if (snpBase) {
        for (unsigned short t = 0; t < s.nSnp; ++t) {
          qelReal p = snpLegendre.evaluate(s.snpOrders[t], u);
          obs.unifDrawsForSnpPolynomial[r * s.nSnp + t] = p;
          if (pSnp != NULL) {
            (*pSnp)[r * s.nSnp + t] = p;
          }
        }
      }
    }
  }
}
