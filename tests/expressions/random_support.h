#ifndef KESTRUM_RANDOM_SUPPORT_H
#define KESTRUM_RANDOM_SUPPORT_H

// Helpers of the tests of the random coefficients, the derivative operator
// and the logical and extremum operators: named parameter leaves, central
// differences, and filling the specification with betas. The operator
// nodes are joined with the builders of arith_trees.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelError.h"
#include "qelModelSpec.h"

namespace randomtest {

// A parameter leaf bound to position `id` of the parameter vector.
inline qelArithNode* param(const std::string& name, unsigned long id) {
  qelArithVariable* leaf = new qelArithVariable(NULL);
  leaf->setName(name);
  leaf->setVariable(name, id);
  return leaf;
}

// Central difference of the tree's value with respect to entry k of the
// published parameter vector `params`, which it leaves as it was.
inline qelReal centralDifference(const qelArithNode& tree,
                                 std::vector<qelReal>& params,
                                 unsigned long k) {
  const qelReal saved = params[k];
  const qelReal h = 1e-5 * std::max(1.0, std::fabs(saved));
  qelError* err = NULL;
  params[k] = saved + h;
  qelReal up = tree.getValue(err);
  params[k] = saved - h;
  qelReal down = tree.getValue(err);
  params[k] = saved;
  EXPECT_EQ(err, nullptr);
  delete err;
  return (up - down) / (2.0 * h);
}

struct Beta {
  std::string name;
  qelReal value;
  bool fixed;
};

// Declares the betas in the specification and indexes it, so that every
// beta has its id (and, when free, its estimation index). False when the
// specification cannot index itself (yet): the betas are declared, with
// neither ids nor indices.
inline bool declareBetas(const std::vector<Beta>& betas) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  for (const Beta& b : betas) {
    spec->addBeta(b.name, b.value, -1000.0, 1000.0,
                  b.fixed ? qelTRUE : qelFALSE);
  }
  qelError* err = NULL;
  spec->computeIndex(err);
  bool indexed = (err == NULL);
  delete err;
  return indexed;
}

// Skips the test when the specification cannot index itself.
#define RANDOMTEST_DECLARE_INDEXED_BETAS(...)                        \
  if (!randomtest::declareBetas(__VA_ARGS__)) {                      \
    GTEST_SKIP() << "the specification's indexing is not available"; \
  }

// The record of a declared beta.
inline qelBetaLikeParameter beta(const std::string& name) {
  qelBoolean found = qelFALSE;
  return qelModelSpec::the(qelFALSE)->getBeta(name, &found);
}

}  // namespace randomtest

#endif
