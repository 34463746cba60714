#ifndef qelNormalWichura_h
#define qelNormalWichura_h

#include "qelUniformDrawGenerator.h"

/// Standard normal draws by inversion of the normal distribution function
/// (Wichura's algorithm AS241, PPND16, about 16 correct digits). The dump,
/// when on, is the model's ".ndraws" file.
class qelNormalWichura : public qelUniformDrawGenerator {
 public:
  qelNormalWichura();
  virtual ~qelNormalWichura();
  /// The normal quantile of p; 0 when p is not in (0, 1).
  qelReal quantile(qelReal p) const;

 protected:
  virtual qelReal transform(qelReal u, qelBoolean& dumped);
};

#endif
