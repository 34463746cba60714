/*
 * Computes the standard normal distribution function, its density, and the two-sided p-value of a
 * t statistic. The distribution function uses a tail expansion below -6 and from 6 up, and the
 * incomplete gamma function in between. Failures travel through err: the function that fails
 * allocates the error and returns 0, and its callers test err before they use the result.
 */
#include "qelNormal.h"

#include <cmath>
#include <limits>

#include "qelDisplay.h"
#include "qelErrMiscError.h"

qelNormalCdf::qelNormalCdf()
    : piValue(3.141592653589793),
      maxIterations(100),
      epsilon(2.220446049250313e-16),
      tinyValue(1.0020841800044864e-292),
      sqrtTwoPi(2.5066282746310005),
      lanczosCoefficients{76.18009172947146,     -86.50532032941678,
                          24.01409824083091,     -1.231739572450155,
                          0.001208650973866179,  -5.395239384953e-06},
      oneDivSqrtTwoPi(0.3989422804014327) {}

// err must be null on entry: an error already pending is reported again and 0 is returned without
// any computation.
qelReal qelNormalCdf::operator()(qelReal x, qelError*& err) {
  if (err != nullptr) {
    WARNING(err->describe());
    return 0.0;
  }
  // Only the tail expansion uses the bounded u; the branches below test x itself.
  qelReal u = x;
  if (u > 40.0) {
    u = 40.0;
  } else if (u < -40.0) {
    u = -40.0;
  }
  qelReal t = u * u;
  qelReal denominator = t + 2.0;
  qelReal series = 1.0 - 1.0 / denominator;
  denominator *= (t + 4.0);
  series += 1.0 / denominator;
  denominator *= (t + 6.0);
  series -= 5.0 / denominator;
  denominator *= (t + 8.0);
  series += 9.0 / denominator;
  denominator *= (t + 10.0);
  series -= 129.0 / denominator;
  // Evaluated for every x but used only in the outer branches. At x = 0 the division gives
  // infinity, which is then ignored.
  qelReal tail = oneDivSqrtTwoPi * std::exp(-t / 2.0) / std::fabs(u) * series;

  qelReal phi;
  if (x < -6.0) {
    phi = tail;
  } else if (x < 0.0) {
    // The gamma function gives the probability between -|x| and |x|, and half of it is taken from
    // or added to 0.5. For x = -1.96 gammp returns about 0.95, so phi is about 0.025.
    phi = 0.5 - 0.5 * gammp(0.5, x * x * 0.5, err);
  } else if (x < 6.0) {
    phi = 0.5 + 0.5 * gammp(0.5, x * x * 0.5, err);
  } else {
    phi = 1.0 - tail;
  }
  if (err != nullptr) {
    WARNING(err->describe());
    return 0.0;
  }
  return phi;
}

qelReal qelNormalCdf::derivative(qelReal x, qelError*& /*err*/) {
  return oneDivSqrtTwoPi * std::exp(x * (-0.5 * x));
}

qelReal qelNormalCdf::gammp(qelReal a, qelReal x, qelError*& err) {
  // Written as !(a > 0.0) so that a NaN is refused too.
  if (x < 0.0 || !(a > 0.0)) {
    err = new qelErrMiscError("Bad arguments");
    WARNING(err->describe());
    return 0.0;
  }
  qelReal result;
  // The series converges fast below a + 1, the continued fraction above. gcf yields the upper
  // part, hence the complement. For a = 0.5 the switch is at 1.5, that is |x| near 1.73 in
  // operator().
  if (x < a + 1.0) {
    result = gser(a, x, err);
  } else {
    result = 1.0 - gcf(a, x, err);
  }
  if (err != nullptr) {
    WARNING(err->describe());
    return 0.0;
  }
  return result;
}

qelReal qelNormalCdf::gser(qelReal a, qelReal x, qelError*& err) {
  qelReal gln = gammln(a);
  qelReal ap = a;
  qelReal del = 1.0 / a;
  qelReal sum = del;
  for (unsigned short n = 0; n < maxIterations; ++n) {
    ap += 1.0;
    del *= x / ap;
    sum += del;
    // Stops once a term no longer changes the sum at double precision. For x = 0 this holds at the
    // first term, and exp of minus infinity makes the result 0.
    if (std::fabs(del) < std::fabs(sum) * epsilon) {
      return sum * std::exp(a * std::log(x) - x - gln);
    }
  }
  err = new qelErrMiscError("Not able to conmpute gser");
  WARNING(err->describe());
  return 0.0;
}

// Continued fraction by the modified Lentz method: h is the running product of the factors c * d,
// and converges when a factor reaches 1.
qelReal qelNormalCdf::gcf(qelReal a, qelReal x, qelError*& err) {
  qelReal gln = gammln(a);
  qelReal b = x + 1.0 - a;
  qelReal c = 1.0 / tinyValue;
  qelReal d = 1.0 / b;
  qelReal h = d;
  for (unsigned short i = 1; i <= maxIterations; ++i) {
    qelReal an = -static_cast<qelReal>(i) * (static_cast<qelReal>(i) - a);
    b += 2.0;
    d = an * d + b;
    // A vanishing value is replaced by a tiny one, so that the inversion of d and the next
    // division by c stay finite.
    if (std::fabs(d) < tinyValue) {
      d = tinyValue;
    }
    c = b + an / c;
    if (std::fabs(c) < tinyValue) {
      c = tinyValue;
    }
    d = 1.0 / d;
    qelReal del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) <= epsilon) {
      return std::exp(a * std::log(x) - x - gln) * h;
    }
  }
  err = new qelErrMiscError("a too large in gcf");
  WARNING(err->describe());
  return 0.0;
}

// Lanczos approximation of the logarithm of the gamma function, for a positive argument; callers
// subtract it inside an exponential.
qelReal qelNormalCdf::gammln(qelReal xx) {
  qelReal x = xx;
  qelReal y = xx;
  qelReal tmp = x + 5.5;
  tmp -= (x + 0.5) * std::log(tmp);
  qelReal ser = 1.000000000190015;
  for (std::size_t j = 0; j < lanczosCoefficients.size(); ++j) {
    y += 1.0;
    ser += lanczosCoefficients[j] / y;
  }
  return std::log(sqrtTwoPi * ser / x) - tmp;
}

qelNormalPdf::qelNormalPdf()
    : piValue(3.141592653589793), oneDivSqrtTwoPi(0.3989422804014327) {}

qelReal qelNormalPdf::operator()(qelReal x) {
  if (x > 40.0 || x < -40.0) {
    return 0.0;
  }
  return oneDivSqrtTwoPi * std::exp(-x * x * 0.5);
}

qelReal qelPValue(qelReal t, qelError*& err) {
  // The p-value of a t that is not a number is not one either, written
  // "nan" whatever sign the arithmetic would give the NaN on this build.
  if (std::isnan(t)) return std::numeric_limits<qelReal>::quiet_NaN();
  // From here on the p-value is below 4e-9 and is given as 0.
  if (t > 5.9) {
    return 0.0;
  }
  qelNormalCdf phi;
  qelReal p = 2.0 * (1.0 - phi(t, err));
  if (err != nullptr) {
    WARNING(err->describe());
    return 0.0;
  }
  return p;
}
