// Temporary bodies, replaced by the factorisation, the singularity
// correction and the dump file.

#include "qelHybridMatrix.h"
#include "qelMyMatrix.h"

qelBoolean qelHybridMatrix::cholesky(qelError*& /*err*/) { return qelTRUE; }
qelVariables qelHybridMatrix::calcgersch(unsigned int /*start*/) {
  return qelVariables(dimension, 0.0);
}
qelBoolean qelHybridMatrix::final2by2(qelReal, qelReal*, qelReal) {
  return qelTRUE;
}
void qelHybridMatrix::interchange(unsigned int, unsigned int) {}
void qelHybridMatrix::eliminate(unsigned int) {}
qelBoolean qelHybridMatrix::correctForSingularity(qelError*& /*err*/) {
  return qelFALSE;
}
void qelHybridMatrix::updatePenalty(const qelVariables&, qelError*&) {}
void qelHybridMatrix::dumpOnFile(const qelString&, qelError*&) {}
void qelHybridMatrix::loadFromDumpFile(const qelString&, qelError*&) {}
