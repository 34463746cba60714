// A latent class of a small probability (qelLatentClassRules.h): one
// that curves upward with its own mass point, which the point sees only
// through that probability, read emptied into the largest other class. The
// active set's readings of the classes (qelActiveSetFinderClasses.cpp)
// call curvesUpwardWithItsMassPoints and riseOfSmallClass.

#include "qelLatentClassRules.h"

#include <cmath>

#include "qelDisplay.h"

bool qelLatentClassRules::curvesUpwardWithItsMassPoints(
    unsigned long c, const trVector& x, const qelMyMatrix& h) const {
  const unsigned long n = x.size();
  if (c >= n || c >= h.nRows) return false;
  // The probability moved from the largest other class, which keeps their
  // sum, beside each mass point in turn, in the units in which each has a
  // curvature of 1.
  const unsigned long g = largestBeside(c, x);
  // The largest class is no small one: its probability moves to a smaller.
  if (g >= n || x[c] > x[g]) return false;
  const auto hd = [&](unsigned long i) {
    return h.rowPtr[i][c] - h.rowPtr[i][g];
  };
  const qelReal dd = hd(c) - hd(g);
  // A mixture is concave along its probabilities: a curvature of the
  // other sign along them is rounding (at merged classes, where the move
  // changes no item's probability, it is rounding whatever its sign), and
  // gives the block no unit.
  if (!(dd > 0.0)) return false;
  for (unsigned long m : classes.ownOf(c)) {
    if (m >= h.nRows) continue;
    const qelReal mm = h.rowPtr[m][m];
    if (!(std::fabs(mm) > 0.0) || !std::isfinite(dd * mm)) continue;
    const qelReal off = hd(m) / std::sqrt(std::fabs(dd * mm));
    const qelReal a = 1.0;
    const qelReal b = mm / std::fabs(mm);
    // The smaller eigenvalue of [[a, off], [off, b]].
    const qelReal smaller =
        0.5 * (a + b) - std::sqrt(0.25 * (a - b) * (a - b) + off * off);
    if (smaller < -precision) {
      DEBUG_MESSAGE("The latent class of probability "
                    << c << " and its mass point " << m
                    << ": the smaller eigenvalue of their block is " << smaller
                    << " in the equilibrated units; the class is read "
                       "across its box");
      return true;
    }
  }
  return false;
}

bool qelLatentClassRules::riseOfSmallClass(const qelActiveSet& active,
                                           unsigned long c, qelReal beyond,
                                           qelProbeAlongVariable::Rise* rise,
                                           qelError*& err,
                                           qelReal promised) const {
  const trVector& x = active.point;
  const unsigned long g = largestBeside(c, x);
  // The largest class is no small one.
  if (c >= x.size() || g >= x.size() || x[c] > x[g]) return true;
  if (!riseFromEmptied(active, {c}, c, g, beyond, rise, err, promised)) {
    return false;
  }
  if (!(rise->rise > 0.0)) return true;
  // A class whose probabilities of the items are the other's is its twin,
  // whatever its probability (twins that rise as they part are no merged
  // class, but twins all the same).
  const qelLatentClasses::Class* small = classOf(c);
  const qelLatentClasses::Class* large = classOf(g);
  qelReal apart = 0.0;
  const bool twins = small != nullptr && large != nullptr &&
                     classes.readsItems() &&
                     sameItems(qelLatentClasses::Pair{*small, *large},
                               qelVariables(), x, &apart, err);
  if (err != NULL) return false;
  if (twins) {
    rise->twins = true;
    rise->giverOwn = classes.ownOf(g);
  } else {
    rise->small = true;
  }
  return true;
}
