#ifndef plainMnl_h
#define plainMnl_h

// The plain multinomial logit of the benchmarks, as fast as plain code
// makes it: the sample in flat arrays, a reader that takes the whole data
// file in one buffer and converts its fields with std::from_chars, and the
// pass that computes the log-likelihood, its gradient, the BHHH matrix and
// the exact Hessian in one sweep.
//
// The model has J = 5 alternatives and K = 7 coefficients (ASC1..ASC4,
// B_TIME, B_COST, B_COMF):
//   V_j = ASC_j + B_TIME T_j + B_COST C_j + B_COMF F_j  (ASC_5 = 0).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchCommon.h"

namespace plainmnl {

constexpr int J = 5;  // alternatives
constexpr int A = 3;  // attributes of an alternative: time, cost, comfort
constexpr int K = 7;  // coefficients: ASC1..ASC4, B_TIME, B_COST, B_COMF

// The sample as flat arrays, one entry per observation (and alternative).
struct Sample {
  std::vector<int> chosen;               // 0 to J-1, always available
  std::vector<unsigned char> available;  // [n * J + j]
  std::vector<double> x;                 // [(n * J + j) * A + a]: T, C, F
  std::size_t size() const { return chosen.size(); }
};

// The bytes of a file, in a buffer left uninitialised before the read.
struct Buffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  const char* data() const { return bytes.get(); }
};

// The whole of `name` in `text`, with one read when the system gives it
// all at once (a memory map measured no faster); false with a message in
// `error` otherwise.
inline bool readWholeFile(const char* name, Buffer& text, std::string& error) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) {
    error = std::string("cannot open ") + name;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = std::string(name) + " is not a regular file";
    return false;
  }
  text.size = static_cast<std::size_t>(st.st_size);
  text.bytes.reset(new char[text.size + 1]);
  std::size_t done = 0;
  while (done < text.size) {
    const ssize_t got = ::read(fd, text.bytes.get() + done, text.size - done);
    if (got <= 0) {
      ::close(fd);
      error = std::string("cannot read ") + name;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return true;
}

// Reads the data file: a header line naming the columns CHOICE, AV1..AV5
// and T1 C1 F1 ... T5 C5 F5 (in any order, other columns ignored), then one
// row of numbers per line, separated by blanks or tabs; blank lines and
// CRLF ends are accepted. A row with another number of fields, a field that
// is not a finite decimal number (trailing characters included) or a choice
// that is not an available alternative is refused with the file, line and
// column in `error`.
inline bool readData(const char* name, Sample& s, std::string& error) {
  Buffer text;
  if (!readWholeFile(name, text, error)) return false;
  const char* p = text.data();
  const char* const end = p + text.size;
  const char* eol = static_cast<const char*>(std::memchr(p, '\n', text.size));
  if (eol == nullptr) eol = end;
  std::string headerLine(p, eol);
  if (!headerLine.empty() && headerLine.back() == '\r') headerLine.pop_back();
  const std::vector<std::string> names = benchcommon::headerNames(headerLine);
  const std::string file(name);
  auto column = [&](const std::string& n, int& at) {
    at = benchcommon::columnOf(names, n);
    if (at < 0) error = file + ": the header has no column " + n;
    return at >= 0;
  };
  int choiceCol, avCol[J], attrCol[J][A];
  if (!column("CHOICE", choiceCol)) return false;
  const char* attr[A] = {"T", "C", "F"};
  for (int j = 0; j < J; ++j) {
    const std::string k = std::to_string(j + 1);
    if (!column("AV" + k, avCol[j])) return false;
    for (int a = 0; a < A; ++a) {
      if (!column(attr[a] + k, attrCol[j][a])) return false;
    }
  }
  const std::size_t nColumns = names.size();
  // Rows are at most the lines left: sized once, no growth while reading.
  std::size_t lines = 0;
  for (const char* q = eol; q < end;) {
    q = static_cast<const char*>(std::memchr(q, '\n', end - q));
    if (q == nullptr) break;
    ++lines;
    ++q;
  }
  ++lines;
  s.chosen.clear();
  s.available.clear();
  s.x.clear();
  s.chosen.reserve(lines);
  s.available.reserve(lines * J);
  s.x.reserve(lines * J * A);
  std::vector<double> row(nColumns);
  unsigned long line = 1;
  p = (eol < end) ? eol + 1 : end;
  auto where = [&](const char* lineStart, const char* at) {
    return file + ", line " + std::to_string(line) + ", column " +
           std::to_string(at - lineStart + 1);
  };
  while (p < end) {
    ++line;
    const char* const lineStart = p;
    std::size_t n = 0;
    for (;;) {
      while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
      if (p == end || *p == '\n') break;
      double value;
      const std::from_chars_result r = std::from_chars(p, end, value);
      const char* after = r.ptr;
      if (r.ec != std::errc() || !std::isfinite(value) ||
          (after < end && *after != ' ' && *after != '\t' && *after != '\r' &&
           *after != '\n')) {
        const char* tokenEnd = p;
        while (tokenEnd < end && *tokenEnd != ' ' && *tokenEnd != '\t' &&
               *tokenEnd != '\r' && *tokenEnd != '\n') {
          ++tokenEnd;
        }
        error = where(lineStart, p) + ": \"" + std::string(p, tokenEnd) +
                "\" is not a number";
        return false;
      }
      if (n == nColumns) {
        error = where(lineStart, p) + ": more than " +
                std::to_string(nColumns) + " values";
        return false;
      }
      row[n++] = value;
      p = after;
    }
    if (p < end) ++p;  // the '\n'
    if (n == 0) continue;  // a blank line
    if (n != nColumns) {
      error = file + ", line " + std::to_string(line) + ": " +
              std::to_string(n) + " values instead of " +
              std::to_string(nColumns);
      return false;
    }
    const double choice = row[choiceCol];
    const int c = static_cast<int>(choice) - 1;
    if (choice != static_cast<double>(c + 1) || c < 0 || c >= J ||
        row[avCol[c]] == 0.0) {
      error = file + ", line " + std::to_string(line) + ": the choice " +
              std::to_string(choice) + " is not an available alternative";
      return false;
    }
    s.chosen.push_back(c);
    for (int j = 0; j < J; ++j) {
      s.available.push_back(row[avCol[j]] != 0.0);
      for (int a = 0; a < A; ++a) s.x.push_back(row[attrCol[j][a]]);
    }
  }
  if (s.size() == 0) {
    error = file + ": no data row";
    return false;
  }
  return true;
}

// The log-likelihood at beta, with its gradient g, the Hessian h of minus
// the log-likelihood and the BHHH matrix bhhh (both K x K, row-major,
// full). Per observation, the exponentials of the available alternatives
// other than the largest only (that one's is 1); with z_j the derivatives
// of V_j (e_j for the constants, the attributes) and m their mean under
// the probabilities, the item's gradient is z_c - m, its Hessian of minus
// the log-likelihood sum_j p_j z_j z_j' - m m', whose constant rows are
// sparse: the constants' block is diag(p) and their cross terms p_j x_j.
// The sums are kept in local arrays, upper triangles, mirrored at the end.
inline double valueGradientHessian(const Sample& s, const double* beta,
                                   double* gOut, double* hOut,
                                   double* bhhhOut) {
  double g[K] = {}, h[K * K] = {}, bhhh[K * K] = {};
  double total = 0.0;
  const double asc[J] = {beta[0], beta[1], beta[2], beta[3], 0.0};
  const double bt = beta[4], bc = beta[5], bf = beta[6];
  const std::size_t N = s.size();
  const unsigned char* avAll = s.available.data();
  const double* xAll = s.x.data();
  const int* chosen = s.chosen.data();
  for (std::size_t n = 0; n < N; ++n) {
    const unsigned char* av = avAll + n * J;
    const double* x = xAll + n * J * A;
    double v[J];
    int top = chosen[n];
    for (int j = 0; j < J; ++j) {
      v[j] = asc[j] + bt * x[j * A] + bc * x[j * A + 1] + bf * x[j * A + 2];
      if (av[j] && v[j] > v[top]) top = j;
    }
    const double vmax = v[top];
    double e[J];
    double sum = 1.0;
    for (int j = 0; j < J; ++j) {
      e[j] = (av[j] && j != top) ? std::exp(v[j] - vmax) : 0.0;
      sum += e[j];
    }
    e[top] = 1.0;
    const int c = chosen[n];
    total += v[c] - vmax - std::log(sum);
    const double inv = 1.0 / sum;
    double p[J];
    double m[K];
    double tt = 0.0, tc = 0.0, tf = 0.0, cc = 0.0, cf = 0.0, ff = 0.0;
    m[4] = m[5] = m[6] = 0.0;
    for (int j = 0; j < J; ++j) {
      p[j] = e[j] * inv;
      const double t = x[j * A], co = x[j * A + 1], f = x[j * A + 2];
      const double pt = p[j] * t, pc = p[j] * co, pf = p[j] * f;
      m[4] += pt;
      m[5] += pc;
      m[6] += pf;
      tt += pt * t;
      tc += pt * co;
      tf += pt * f;
      cc += pc * co;
      cf += pc * f;
      ff += pf * f;
      if (j < J - 1) {
        m[j] = p[j];
        h[j * K + j] += p[j];
        h[j * K + 4] += pt;
        h[j * K + 5] += pc;
        h[j * K + 6] += pf;
      }
    }
    h[4 * K + 4] += tt;
    h[4 * K + 5] += tc;
    h[4 * K + 6] += tf;
    h[5 * K + 5] += cc;
    h[5 * K + 6] += cf;
    h[6 * K + 6] += ff;
    double d[K];
    for (int k = 0; k < J - 1; ++k) d[k] = -m[k];
    if (c < J - 1) d[c] += 1.0;
    for (int a = 0; a < A; ++a) d[4 + a] = x[c * A + a] - m[4 + a];
    for (int k = 0; k < K; ++k) {
      g[k] += d[k];
      for (int l = k; l < K; ++l) {
        bhhh[k * K + l] += d[k] * d[l];
        h[k * K + l] -= m[k] * m[l];
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    gOut[k] = g[k];
    for (int l = 0; l < K; ++l) {
      hOut[k * K + l] = (l >= k) ? h[k * K + l] : h[l * K + k];
      bhhhOut[k * K + l] = (l >= k) ? bhhh[k * K + l] : bhhh[l * K + k];
    }
  }
  return total;
}

}  // namespace plainmnl

#endif
