/*
 * Maps a draw u to 2u - 1, so [0, 1] becomes [-1, 1]: 0.25 gives -0.5.
 */
#include "qelCenteredUniform.h"

#include "qelFileNames.h"

qelCenteredUniform::qelCenteredUniform()
    : qelUniformDrawGenerator(&qelFileNames::getUnifDrawLogFile) {}

qelCenteredUniform::~qelCenteredUniform() {}

qelReal qelCenteredUniform::transform(qelReal u, qelBoolean& dumped) {
  dumped = qelTRUE;
  return 2.0 * u - 1.0;
}
