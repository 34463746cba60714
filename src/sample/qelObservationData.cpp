#include "qelObservationData.h"

#include "qelParameters.h"

qelObservationData::qelAttributes::qelAttributes()
    : name("__noname"), value(qelParameters::the()->getgevMissingValue()) {
}
