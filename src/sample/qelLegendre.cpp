/*
 * Evaluates the Legendre polynomials shifted to [0, 1] and scaled to unit norm there: closed forms
 * up to order 4, a recurrence above, with the square roots of the closed forms computed once at
 * construction.
 */
#include "qelLegendre.h"

#include <cmath>

qelLegendre::qelLegendre()
    : sqrt3(std::sqrt(3.0)), sqrt5(std::sqrt(5.0)), sqrt7(std::sqrt(7.0)),
      three(3.0) {}

qelReal qelLegendre::evaluate(unsigned short order, qelReal x) const {
  const qelReal x2 = x * x;
  const qelReal x3 = x2 * x;
  switch (order) {
    case 0:
      return 1.0;
    case 1:
      return sqrt3 * (2.0 * x - 1.0);
    case 2:
      return sqrt5 * (6.0 * x2 - 6.0 * x + 1.0);
    case 3:
      return sqrt7 * (20.0 * x3 - 30.0 * x2 + 12.0 * x - 1.0);
    case 4:
      return three * (70.0 * x3 * x - 140.0 * x3 + 90.0 * x2 - 20.0 * x + 1.0);
    default:
      break;
  }
  // Upwards from the closed forms of orders 3 and 4 by the three-term
  // recurrence of the normalised polynomials.
  qelReal previous = evaluate(3, x);
  qelReal current = evaluate(4, x);
  // Each pass turns orders n - 2 and n - 1 into order n. The counter is wider than order, so n can
  // exceed even the largest unsigned short and the loop ends.
  for (unsigned long n = 5; n <= order; ++n) {
    const qelReal dn = static_cast<qelReal>(n);
    qelReal next =
        (2.0 * x - 1.0) * (std::sqrt(4.0 * dn * dn - 1.0) / dn) * current -
        ((dn - 1.0) * std::sqrt(2.0 * dn + 1.0) /
         (dn * std::sqrt(2.0 * dn - 3.0))) *
            previous;
    previous = current;
    current = next;
  }
  return current;
}
