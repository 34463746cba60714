#ifndef qelPower_h
#define qelPower_h

#include "qelTypes.h"

/// x to the power y; 0 when |x| < qelEPSILON or when the power is not finite.
qelReal qelPower(qelReal x, qelReal y);

#endif
