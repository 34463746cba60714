#ifndef qelModelSpecTypes_h
#define qelModelSpecTypes_h

#include "qelTypes.h"

/**
 * The types that the model specification store's operations take and
 * give besides its records: the model types and the constant-product
 * entries, as the model-file reader hands them in and the estimation
 * reads them resolved. The store (qelModelSpec) derives from this class
 * publicly, so that every caller names them through the store, as
 * qelModelSpec::MNL or qelModelSpec::qelConstantProductIndex, and keeps
 * the members of these types beside its tables (qelModelSpecTables).
 */
struct qelModelSpecTypes {
  enum qelModelType {
    OL = 0,
    BP = 1,
    MNL = 2,
    NL = 3,
    CNL = 4,
    NetworkGEV = 5
  };

  /// A constant-product entry: two parameter names and a constant.
  struct qelConstantProduct {
    qelString firstName;
    qelString secondName;
    qelReal constant;
  };

  /// A constant-product entry resolved into estimation-vector indices.
  struct qelConstantProductIndex {
    unsigned long firstIndex;
    unsigned long secondIndex;
    qelReal constant;
  };
};

#endif
