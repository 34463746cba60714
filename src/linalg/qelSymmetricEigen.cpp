// Eigenvalues and eigenvectors of a small symmetric matrix by cyclic
// Jacobi rotations.

#include "qelSymmetricEigen.h"

#include <algorithm>
#include <cmath>

namespace {

// The Jacobi rotations stop once every off-diagonal entry is below this
// fraction of the matrix's size.
const qelReal offDiagonal = qelEPSILON;

// At most this many sweeps of rotations: a symmetric matrix converges in
// a handful.
const int sweeps = 50;

}  // namespace

void qelSymmetricEigen(std::vector<qelReal> a, unsigned long m,
                       std::vector<qelReal>* values,
                       std::vector<qelReal>* vectors) {
  vectors->assign(m * m, 0.0);
  for (unsigned long i = 0; i < m; ++i) (*vectors)[i * m + i] = 1.0;
  qelReal size = 0.0;
  for (qelReal e : a) size = std::max(size, std::fabs(e));
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    qelReal largest = 0.0;
    for (unsigned long p = 0; p < m; ++p) {
      for (unsigned long q = p + 1; q < m; ++q) {
        largest = std::max(largest, std::fabs(a[p * m + q]));
      }
    }
    if (!(largest > offDiagonal * size)) break;
    for (unsigned long p = 0; p < m; ++p) {
      for (unsigned long q = p + 1; q < m; ++q) {
        const qelReal apq = a[p * m + q];
        if (apq == 0.0) continue;
        const qelReal theta = (a[q * m + q] - a[p * m + p]) / (2.0 * apq);
        const qelReal t = ((theta >= 0.0) ? 1.0 : -1.0) /
                          (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const qelReal c = 1.0 / std::sqrt(t * t + 1.0);
        const qelReal s = t * c;
        for (unsigned long k = 0; k < m; ++k) {
          const qelReal akp = a[k * m + p];
          const qelReal akq = a[k * m + q];
          a[k * m + p] = c * akp - s * akq;
          a[k * m + q] = s * akp + c * akq;
        }
        for (unsigned long k = 0; k < m; ++k) {
          const qelReal apk = a[p * m + k];
          const qelReal aqk = a[q * m + k];
          a[p * m + k] = c * apk - s * aqk;
          a[q * m + k] = s * apk + c * aqk;
        }
        for (unsigned long k = 0; k < m; ++k) {
          const qelReal vkp = (*vectors)[k * m + p];
          const qelReal vkq = (*vectors)[k * m + q];
          (*vectors)[k * m + p] = c * vkp - s * vkq;
          (*vectors)[k * m + q] = s * vkp + c * vkq;
        }
      }
    }
  }
  values->assign(m, 0.0);
  for (unsigned long i = 0; i < m; ++i) (*values)[i] = a[i * m + i];
}
