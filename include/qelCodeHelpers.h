#ifndef qelCodeHelpers_h
#define qelCodeHelpers_h

// Everything that the C++ texts of formulas call: the value and derivative
// texts of the expression nodes, the utilities' texts and the models'
// statements of the generated estimator. The generated source includes this
// header, so that every function a formula can write is declared there,
// with the numbers that the library's own nodes compute. A node that writes
// a new function declares it in a header included here.

#include <algorithm>  // std::max of the largest utility
#include <cmath>      // exp, log, pow, rint, std::isfinite

#include "qelAbs.h"              // qelAbs
#include "qelDerivativeTerms.h"  // the chain-rule terms of exp, log, sqrt, /, ^
#include "qelGevPower.h"         // qelGevPower
#include "qelModulo.h"           // qelModulo
#include "qelPow.h"              // qelPow
#include "qelQuotient.h"         // qelQuotient
#include "qelTypes.h"            // qelMin, qelMax, qelSgn, qelBoolean

#endif
