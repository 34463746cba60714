/*
 * Turns uniform draws into standard normal ones by inverting the normal distribution function with
 * rational approximations, one for each of three regions of the probability. transform sets the
 * dump flag and passes the draw on to quantile, which picks the region and divides two polynomials
 * evaluated by poly.
 */
#include "qelNormalWichura.h"

#include <cmath>

#include "qelFileNames.h"

namespace {

// Coefficients of AS241 PPND16: central region (a, b), intermediate region
// (c, d) and far tail (e, f); each denominator has the constant term 1.
const qelReal a[8] = {3.3871328727963666080e0,  1.3314166789178437745e+2,
                      1.9715909503065514427e+3, 1.3731693765509461125e+4,
                      4.5921953931549871457e+4, 6.7265770927008700853e+4,
                      3.3430575583588128105e+4, 2.5090809287301226727e+3};
const qelReal b[8] = {1.0,
                      4.2313330701600911252e+1, 6.8718700749205790830e+2,
                      5.3941960214247511077e+3, 2.1213794301586595867e+4,
                      3.9307895800092710610e+4, 2.8729085735721942674e+4,
                      5.2264952788528545610e+3};
const qelReal c[8] = {1.42343711074968357734e0, 4.63033784615654529590e0,
                      5.76949722146069140550e0, 3.64784832476320460504e0,
                      1.27045825245236838258e0, 2.41780725177450611770e-1,
                      2.27238449892691845833e-2, 7.74545014278341407640e-4};
const qelReal d[8] = {1.0,
                      2.05319162663775882187e0, 1.67638483018380384940e0,
                      6.89767334985100004550e-1, 1.48103976427480074590e-1,
                      1.51986665636164571966e-2, 5.47593808499534494600e-4,
                      1.05075007164441684324e-9};
const qelReal e[8] = {6.65790464350110377720e0, 5.46378491116411436990e0,
                      1.78482653991729133580e0, 2.96560571828504891230e-1,
                      2.65321895265761230930e-2, 1.24266094738807843860e-3,
                      2.71155556874348757815e-5, 2.01033439929228813265e-7};
const qelReal f[8] = {1.0,
                      5.99832206555887937690e-1, 1.36929880922735805310e-1,
                      1.48753612908506148525e-2, 7.86869131145613259100e-4,
                      1.84631831751005468180e-5, 1.42151175831644588870e-7,
                      2.04426310338993978564e-15};
const qelReal split1 = 0.425;
const qelReal split2 = 5.0;
const qelReal const1 = 0.180625;
const qelReal const2 = 1.6;

// Horner evaluation of the degree-7 polynomial with coefficients p[0..7].
qelReal poly(const qelReal p[8], qelReal r) {
  qelReal v = p[7];
  for (int i = 6; i >= 0; --i) {
    v = v * r + p[i];
  }
  return v;
}

}  // namespace

qelNormalWichura::qelNormalWichura() : qelUniformDrawGenerator(&qelFileNames::getNormalDrawLogFile) {}

qelNormalWichura::~qelNormalWichura() {}

qelReal qelNormalWichura::quantile(qelReal p) const {
  const qelReal q = p - 0.5;
  // The central form is odd in q: p = 0.5 gives q = 0 and a quantile of 0. At the edge, p = 0.925,
  // q squared reaches const1 and r falls to about 0.
  if (std::fabs(q) <= split1) {
    const qelReal r = const1 - q * q;
    return q * poly(a, r) / poly(b, r);
  }
  // Works with the smaller of the two tail probabilities, the sign being restored at the end: p =
  // 0.01 and p = 0.99 both give r near 0.01.
  qelReal r = (q < 0.0) ? p : 1.0 - p;
  // The negated test also catches a NaN, which returns 0 like p <= 0 and p >= 1; the logarithm
  // below needs a positive argument.
  if (!(r > 0.0)) {
    return 0.0;
  }
  r = std::sqrt(-std::log(r));
  qelReal x;
  // The limit of 5 corresponds to a tail probability of exp(-25), about 1.4e-11. A tail of 0.01
  // gives r of about 2.15, hence the pair c, d evaluated at about 0.55.
  if (r <= split2) {
    r -= const2;
    x = poly(c, r) / poly(d, r);
  } else {
    r -= split2;
    x = poly(e, r) / poly(f, r);
  }
  return (q < 0.0) ? -x : x;
}

qelReal qelNormalWichura::transform(qelReal u, qelBoolean& dumped) {
  // Exactly 0 or 1 has no finite quantile: 0, kept out of the dump.
  dumped = (u > 0.0 && u < 1.0) ? qelTRUE : qelFALSE;
  return quantile(u);
}
