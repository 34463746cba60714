#ifndef qelDataRow_h
#define qelDataRow_h

#include <utility>
#include <vector>

#include "qelTypes.h"

/// One data row: the column names of its source and the row's values, one
/// per column. Both vectors are borrowed from the row source.
typedef std::pair<std::vector<qelString>*, std::vector<qelReal>*> qelDataRow;

#endif
