/*
 * Delivers uniform draws from blocks of equally spaced points that share one random shift and are
 * then shuffled. getUniform has generateStructuredNoise build a block whenever nextIndex is 0,
 * then hands out its values one by one. After the last value nextIndex returns to 0, so the next
 * request starts a new block.
 */
#include "qelHessTrain.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelShuffleVector.h"
#include "qelUnixUniform.h"

qelHessTrain::qelHessTrain(unsigned long nDraws, qelUnixUniform* source)
    : shiftSource(source), nextIndex(0), block(nDraws, 0.0) {}

qelHessTrain::~qelHessTrain() {}

void qelHessTrain::generateStructuredNoise(qelError*& err) {
  if (shiftSource == NULL) {
    err = new qelErrMiscError("No pseudo-random generator specified");
    WARNING(err->describe());
    return;
  }
  const qelReal r = static_cast<qelReal>(block.size());
  for (std::vector<qelReal>::size_type i = 0; i < block.size(); ++i) {
    block[i] = static_cast<qelReal>(i) / r;
  }
  qelReal a = 0.0;
  // A shift of 0 would leave the first point at exactly 0, so both end values are drawn again.
  do {
    a = shiftSource->getUniform(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  } while (a == 0.0 || a == 1.0);
  // The shift stays below the spacing: 4 points and a = 0.5 give 0.125, 0.375, 0.625 and 0.875.
  const qelReal shift = a / r;
  for (qelReal& x : block) {
    x = x + shift;
  }
  qelShuffleVector<qelReal> shuffle;
  shuffle(&block);
}

qelReal qelHessTrain::getUniform(qelError*& err) {
  if (block.empty()) {
    err = new qelErrMiscError("No draw to generate: blocks of zero draws");
    WARNING(err->describe());
    return 0.0;
  }
  if (nextIndex == 0) {
    generateStructuredNoise(err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
  }
  qelReal u = block[nextIndex];
  ++nextIndex;
  if (nextIndex >= block.size()) {
    nextIndex = 0;
  }
  return u;
}
