#ifndef qelPanelDraws_h
#define qelPanelDraws_h

#include <vector>

#include "qelDrawLayout.h"
#include "qelTypes.h"

/// The draws of the panel draw attributes of one individual (its block of
/// the draw layout) with their mass-at-zero flags: made once per
/// individual by the sample reader and shared, read-only, by the
/// individual and its observations.
class qelPanelDraws {
 public:
  qelPanelDraws() {}
  /// Zeros (and false flags, when the layout keeps them) for every draw
  /// of every panel attribute of the layout.
  explicit qelPanelDraws(const qelDrawLayout& layout)
      : values(layout.individualDrawCount(), 0.0),
        massAtZero(layout.keepsMassAtZero() ? layout.individualDrawCount()
                                            : 0,
                   qelFALSE) {}
  std::vector<qelReal> values;
  std::vector<qelBoolean> massAtZero;
};

#endif
