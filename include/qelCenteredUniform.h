#ifndef qelCenteredUniform_h
#define qelCenteredUniform_h

#include "qelUniformDrawGenerator.h"

/// Uniform draws 2u - 1 on [-1, 1). The dump, when on, is the model's
/// ".udraws" file.
class qelCenteredUniform : public qelUniformDrawGenerator {
 public:
  qelCenteredUniform();
  virtual ~qelCenteredUniform();

 protected:
  virtual qelReal transform(qelReal u, qelBoolean& dumped);
};

#endif
