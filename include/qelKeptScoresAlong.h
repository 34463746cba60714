#ifndef qelKeptScoresAlong_h
#define qelKeptScoresAlong_h

#include <vector>

#include "qelTypes.h"
#include "trVector.h"

/**
 * What the last pass of the scores along directions gave at one point:
 * the robust products along each direction, the sums along both of each
 * pair, and the slopes. The readers of one point along the same
 * directions (the held bounds' search's slopes, the robust matrix's
 * products) take one pass between them: a request at that point along
 * directions that the pass took, each exactly, is served from it.
 *
 * The likelihood's minimised function (qelMinimizedFunction) and the
 * generated estimator's each keep one.
 */
class qelKeptScoresAlong {
 public:
  /// Keeps the pass at x along `directions`.
  void keep(const trVector& x, const std::vector<trVector>& directions,
            const std::vector<trVector>& products,
            const std::vector<std::vector<qelReal> >& alongBoth,
            const std::vector<qelReal>& slopes);
  /// Forgets it, before a pass whose outcome is not known yet.
  void forget() { kept = false; }
  /// The request at x along `directions` from the pass kept, into those
  /// given (slopes may be null); false where no pass kept at x took every
  /// one of them.
  bool serve(const trVector& x, const std::vector<trVector>& directions,
             std::vector<trVector>* products,
             std::vector<std::vector<qelReal> >* alongBoth,
             std::vector<qelReal>* slopes) const;

 private:
  bool kept = false;
  trVector point;
  std::vector<trVector> directionsKept;
  std::vector<trVector> productsKept;
  std::vector<std::vector<qelReal> > alongBothKept;
  std::vector<qelReal> slopesKept;
};

#endif
