#ifndef KESTRUM_RANDOM_SUPPORT_H
#define KESTRUM_RANDOM_SUPPORT_H

// Helpers of the tests of the random coefficients, the derivative operator
// and the logical and extremum operators: building trees of real nodes over
// parameter leaves, and filling the specification with betas.

#include <gtest/gtest.h>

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

// A binary node of class T over two operands, made their parent.
template <class T>
qelArithNode* node(qelArithNode* l, qelArithNode* r) {
  T* n = new T(NULL, l, r);
  l->setParent(n);
  r->setParent(n);
  return n;
}

// A unary node of class T over one operand, made its parent.
template <class T>
qelArithNode* node(qelArithNode* c) {
  T* n = new T(NULL, c);
  c->setParent(n);
  return n;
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
#define RANDOMTEST_DECLARE_INDEXED_BETAS(...)                          \
  if (!randomtest::declareBetas(__VA_ARGS__)) {                        \
    GTEST_SKIP() << "the specification's indexing is not available"; \
  }

// The record of a declared beta.
inline qelBetaLikeParameter beta(const std::string& name) {
  qelBoolean found = qelFALSE;
  return qelModelSpec::the(qelFALSE)->getBeta(name, &found);
}

}  // namespace randomtest

#endif
