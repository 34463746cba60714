#ifndef mnlSample_h
#define mnlSample_h

// The synthetic multinomial logit shared by the likelihood and whole-run
// benchmarks: 5 alternatives, one of alternatives 1 to 4 unavailable in a
// fifth of the rows, 7 coefficients (4 alternative constants, time, cost
// and comfort), and its model file.

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "benchCommon.h"

namespace mnlsample {

const int J = 5;  // alternatives

// One observation as the plain loops read it.
struct Row {
  double time[J], cost[J], comfort[J];
  bool available[J];
  int chosen;  // 0 to J-1
};

// Rows drawn from a logit with the given true coefficients; the chosen
// alternative is always available. With `fourDecimals`, time and cost are
// rounded to four decimals before the choice is drawn, so that a file
// holding them with four decimals leads to the same choices.
inline std::vector<Row> generateRows(unsigned long rows, unsigned long seed,
                                     bool fourDecimals) {
  using benchcommon::unitUniform;
  std::mt19937_64 engine(seed);
  const double asc[J] = {0.4, -0.3, 0.2, 0.1, 0.0};
  std::vector<Row> out(rows);
  for (Row& r : out) {
    int missing = -1;
    if (unitUniform(engine) < 0.2) {
      missing = static_cast<int>(unitUniform(engine) * 4.0);
    }
    double v[J], sum = 0.0;
    for (int j = 0; j < J; ++j) {
      r.time[j] = 10.0 + 50.0 * unitUniform(engine);
      if (fourDecimals) r.time[j] = std::round(r.time[j] * 1e4) / 1e4;
      r.cost[j] = 1.0 + 9.0 * unitUniform(engine);
      if (fourDecimals) r.cost[j] = std::round(r.cost[j] * 1e4) / 1e4;
      r.comfort[j] =
          static_cast<double>(static_cast<int>(unitUniform(engine) * 3.0));
      r.available[j] = (j != missing);
      v[j] = asc[j] - 0.05 * r.time[j] - 0.2 * r.cost[j] + 0.3 * r.comfort[j];
      if (r.available[j]) sum += std::exp(v[j]);
    }
    double u = unitUniform(engine) * sum;
    r.chosen = -1;
    for (int j = 0; j < J; ++j) {
      if (!r.available[j]) continue;
      r.chosen = j;
      u -= std::exp(v[j]);
      if (u <= 0.0) break;
    }
  }
  return out;
}

// The model file, with starting values away from zero so that every
// probability differs; `mixed` makes the time and cost coefficients
// normal, with 1,000 draws.
inline std::string modelText(bool mixed) {
  const std::string t = mixed ? "B_TIME [ S_TIME ]" : "B_TIME";
  const std::string c = mixed ? "B_COST [ S_COST ]" : "B_COST";
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n\n[Beta]\n"
       "ASC1 0.3 -10 10 0\nASC2 -0.2 -10 10 0\nASC3 0.1 -10 10 0\n"
       "ASC4 0.05 -10 10 0\nB_TIME -0.04 -10 10 0\nB_COST -0.15 -10 10 0\n"
       "B_COMF 0.25 -10 10 0\n";
  if (mixed) m << "S_TIME 0.02 -10 10 0\nS_COST 0.1 -10 10 0\n";
  m << "\n[Utilities]\n";
  for (int j = 1; j <= J; ++j) {
    m << j << " A" << j << " AV" << j << " ";
    if (j < J) m << "ASC" << j << " * one + ";
    m << t << " * T" << j << " + " << c << " * C" << j << " + B_COMF * F"
      << j << "\n";
  }
  m << "\n[Expressions]\none = 1\n\n";
  if (mixed) m << "[Draws]\n1000\n\n";
  m << "[Model]\n$MNL\n";
  return m.str();
}

// The model file of modelText(false) with the time terms written in
// [GeneralizedUtilities]: B_TIME * Tj, or with `keptSum` B_TIME times the
// sum of ten terms Tj / 10, a part without coefficient that the sample
// reader keeps per row. The same logit (the ten tenths sum to Tj up to
// rounding), for the cost of generalized utilities against linear ones.
inline std::string generalizedModelText(bool keptSum) {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n\n[Beta]\n"
       "ASC1 0.3 -10 10 0\nASC2 -0.2 -10 10 0\nASC3 0.1 -10 10 0\n"
       "ASC4 0.05 -10 10 0\nB_TIME -0.04 -10 10 0\nB_COST -0.15 -10 10 0\n"
       "B_COMF 0.25 -10 10 0\n";
  m << "\n[Utilities]\n";
  for (int j = 1; j <= J; ++j) {
    m << j << " A" << j << " AV" << j << " ";
    if (j < J) m << "ASC" << j << " * one + ";
    m << "B_COST * C" << j << " + B_COMF * F" << j << "\n";
  }
  m << "\n[GeneralizedUtilities]\n";
  for (int j = 1; j <= J; ++j) {
    m << j << " B_TIME * ";
    if (!keptSum) {
      m << "T" << j << "\n";
      continue;
    }
    m << "( ";
    for (int k = 0; k < 10; ++k) m << (k ? " + T" : "T") << j << " / 10";
    m << " )\n";
  }
  m << "\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  return m.str();
}

// The model file of modelText(false) with every utility written in
// [GeneralizedUtilities] (the [Utilities] entries are $NONE), for the
// cost of the ways users write a term linear in one coefficient:
// - form 0: B_TIME * Tj / 60, or with `parenthesised`
//   B_TIME * ( Tj / 60 );
// - form 1: a Box-Cox transform of the time of fixed lambda 0.5 and an
//   interaction of cost and comfort of its own coefficient B_CC,
//   B_TIME * ( ( Tj / 60 ) ^ 0.5 - 1 ) / 0.5 + B_CC * Cj * Fj, or with
//   `parenthesised` B_TIME * ( ( ( Tj / 60 ) ^ 0.5 - 1 ) / 0.5 ) +
//   B_CC * ( Cj * Fj ).
// Both writings of one form are the same logit.
inline std::string generalizedFormText(int form, bool parenthesised) {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n\n[Beta]\n"
       "ASC1 0.3 -10 10 0\nASC2 -0.2 -10 10 0\nASC3 0.1 -10 10 0\n"
       "ASC4 0.05 -10 10 0\nB_TIME -0.04 -10 10 0\nB_COST -0.15 -10 10 0\n"
       "B_COMF 0.25 -10 10 0\n";
  if (form == 1) m << "B_CC 0.01 -10 10 0\n";
  m << "\n[Utilities]\n";
  for (int j = 1; j <= J; ++j) m << j << " A" << j << " AV" << j << " $NONE\n";
  m << "\n[GeneralizedUtilities]\n";
  for (int j = 1; j <= J; ++j) {
    m << j << " ";
    if (j < J) m << "ASC" << j << " + ";
    const std::string t = "T" + std::to_string(j);
    const std::string c = "C" + std::to_string(j);
    const std::string f = "F" + std::to_string(j);
    if (form == 0) {
      m << (parenthesised ? "B_TIME * ( " + t + " / 60 )"
                          : "B_TIME * " + t + " / 60");
    } else {
      const std::string boxCox = "( ( " + t + " / 60 ) ^ 0.5 - 1 ) / 0.5";
      m << (parenthesised ? "B_TIME * ( " + boxCox + " )"
                          : "B_TIME * " + boxCox);
    }
    m << " + B_COST * " << c << " + B_COMF * " << f;
    if (form == 1) {
      m << (parenthesised ? " + B_CC * ( " + c + " * " + f + " )"
                          : " + B_CC * " + c + " * " + f);
    }
    m << "\n";
  }
  m << "\n[Model]\n$MNL\n";
  return m.str();
}

}  // namespace mnlsample

#endif
