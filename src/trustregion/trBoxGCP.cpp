// Generalized Cauchy point: the walk along the projected path, one
// segment per break point, until the model stops decreasing.
#include "trBoxGCP.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelErrMiscError.h"
#include "qelErrNumerical.h"
#include "qelParameters.h"

// Walks from x along d one break point at a time, minimising the quadratic model given by g and H,
// and returns the projected point where the decrease ends. computeGCP takes the break points from
// the bounds in queue order and zeroes a component of the direction as its variable reaches a
// bound or the radius. The displacement s, the stopped flags and the edge values grow together,
// and pointAt turns them into the final point. Errors come back through err with an empty vector.
trBoxGCP::trBoxGCP(const trBounds& bounds, qelReal radius, const trVector& x,
                   const trVector& d, const trVector& g, trMatrixVector& H)
    : bounds(bounds), radius(radius), x(x), d(d), g(g), H(H) {}

trVector trBoxGCP::pointAt(const trVector& s, const std::vector<char>& stopped,
                           const trVector& edge, qelError*& err) const {
  trVector point(x.size());
  for (unsigned long i = 0; i < x.size(); ++i) {
    // A stopped variable takes its stored edge value, because x[i] + (l - x[i]) can differ from l
    // by rounding.
    point[i] = stopped[i] ? edge[i] : x[i] + s[i];
  }
  trVector projected = bounds.getProjection(point, err);
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  return projected;
}

trVector trBoxGCP::computeGCP(qelError*& err) {
  trBreakPointQueue queue = bounds.getBreakPoints(x, d, radius, err);
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  const unsigned long n = d.size();
  if (g.size() != n) {
    std::ostringstream str;
    str << "g is of size " << g.size() << " and should be " << n;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return trVector();
  }
  trVector p = d;
  trVector s(n, 0.0);
  // Point value of each variable whose break point has been passed.
  std::vector<char> stopped(n, 0);
  trVector edge(n, 0.0);
  if (queue.empty()) {
    return x;
  }
  trBreakPoint cur = queue.top();
  queue.pop();
  // The index n belongs to no variable, so this start marker can never equal a real break point,
  // even one at 0.
  trBreakPoint prev(0.0, n);
  if (cur.first == 0.0) {
    // A variable that cannot move stays where it is before any move.
    prev = cur;
    p[cur.second] = 0.0;
  }
  qelReal f1 = qelDot(g, p);
  trVector Hp = H(p, err);
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  const unsigned long maxPasses =
      static_cast<unsigned long>(qelParameters::the()->getBTRMaxGcpIter());
  for (unsigned long k = 1;; ++k) {
    // Equality means the segment ending at cur is already done: either a first break point at 0,
    // or the last one with nothing left in the queue.
    if (prev == cur) {
      if (queue.empty()) {
        return pointAt(s, stopped, edge, err);
      }
      cur = queue.top();
      queue.pop();
    } else {
      // Derivative of the model at s along p, g.p + s.Hp; the second term relies on H being
      // symmetric.
      const qelReal slope = f1 + qelDot(s, Hp);
      const qelReal curvature = qelDot(p, Hp);
      // Every comparison with NaN is false, so without this test the walk would pass both checks
      // below and take the whole segment.
      if (std::isnan(slope) || std::isnan(curvature)) {
        err = new qelErrNumerical(
            "Slope or curvature of the model along the projected path is not "
            "a number");
        WARNING(err->describe());
        return trVector();
      }
      if (slope >= 0.0) {
        return pointAt(s, stopped, edge, err);
      }
      const qelReal length = cur.first - prev.first;
      if (curvature > 0.0) {
        // Minimiser of the model on this line. With slope -4 and curvature 2, dt is 2: a segment
        // of length 3 ends the walk inside it, while one of length 1 is walked to its end.
        const qelReal dt = -slope / curvature;
        if (length > dt) {
          trVector inside = s;
          for (unsigned long j = 0; j < n; ++j) {
            inside[j] += dt * p[j];
          }
          return pointAt(inside, stopped, edge, err);
        }
      }
      for (unsigned long j = 0; j < n; ++j) {
        s[j] += length * p[j];
      }
      const unsigned long i = cur.second;
      // The sign of the displacement tells which side was reached. A variable with s[i] equal to 0
      // has not moved, so it is not marked and keeps x[i].
      if (s[i] < 0.0) {
        const qelReal l = bounds.getLower(i, err);
        if (err != NULL) {
          WARNING(err->describe());
          return trVector();
        }
        const qelReal toBound = l - x[i];
        s[i] = qelMax(toBound, -radius);
        stopped[i] = 1;
        // The nearer limit wins. With x = 1, l = 0.25 and radius 0.5, toBound is -0.75, so s
        // becomes -0.5 and the edge 0.5.
        edge[i] = (toBound > -radius) ? l : x[i] - radius;
      } else if (s[i] > 0.0) {
        const qelReal u = bounds.getUpper(i, err);
        if (err != NULL) {
          WARNING(err->describe());
          return trVector();
        }
        const qelReal toBound = u - x[i];
        s[i] = qelMin(toBound, radius);
        stopped[i] = 1;
        edge[i] = (toBound < radius) ? u : x[i] + radius;
      }
      prev = cur;
      p[i] = 0.0;
      f1 = qelDot(g, p);
      // The direction has lost a component, so its product with H must be renewed before the next
      // slope and curvature.
      Hp = H(p, err);
      if (err != NULL) {
        WARNING(err->describe());
        return trVector();
      }
      if (queue.empty()) {
        // Making both equal sends the next pass to the final return.
        cur = prev;
      } else {
        cur = queue.top();
        queue.pop();
      }
    }
    // Reaching the limit is not an error: err stays unset and the point reached so far is
    // returned. With a limit of 3 this happens at the end of the fourth pass.
    if (k > maxPasses) {
      WARNING("Generalized Cauchy point: the walk stopped after " << k
                                                                << " passes (BTRMaxGcpIter)");
      return pointAt(s, stopped, edge, err);
    }
  }
}
