#ifndef KESTRUM_DRAW_SUPPORT_H
#define KESTRUM_DRAW_SUPPORT_H

// One observation with one draw of given values, published as the current
// draw of the evaluation environment while the object lives.

#include <vector>

#include "qelObservationData.h"
#include "qelValueVariables.h"

namespace drawtest {

class PublishedDraw {
 public:
  explicit PublishedDraw(const std::vector<qelReal>& values) {
    reset(values);
  }
  ~PublishedDraw() { qelValueVariables::the()->setCurrentDraw(NULL, 0); }
  PublishedDraw(const PublishedDraw&) = delete;
  PublishedDraw& operator=(const PublishedDraw&) = delete;

  // Replaces the draw by one of these values (as many draw attributes).
  void reset(const std::vector<qelReal>& values) {
    observation = qelObservationData(0, 0, values.size(), 0, 1);
    for (std::size_t k = 0; k < values.size(); ++k) {
      observation.setDraw(1, k, values[k]);
    }
    qelValueVariables::the()->setCurrentDraw(&observation, 1);
  }
  // Changes the value of draw attribute k in place.
  void set(unsigned long k, qelReal value) { observation.setDraw(1, k, value); }

  qelObservationData observation;
};

}  // namespace drawtest

#endif
