#ifndef KESTRUM_ARITH_TREES_H
#define KESTRUM_ARITH_TREES_H

// Small builders of real expression trees for the arithmetic tests:
// parameters (value from the published parameter vector), attributes
// (value from the published attributes) and constants, joined by the
// operator nodes with their parent links set as the reader sets them.

#include <sstream>
#include <string>

#include "qelArithAbs.h"
#include "qelArithAttribute.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithConstant.h"
#include "qelArithDivide.h"
#include "qelArithExp.h"
#include "qelArithInt.h"
#include "qelArithLog.h"
#include "qelArithMult.h"
#include "qelArithPower.h"
#include "qelArithSqrt.h"
#include "qelArithUnaryMinus.h"
#include "qelArithVariable.h"

namespace arithtree {

// Parameter "B<id>" at position id of the parameter vector.
inline qelArithNode* P(unsigned long id) {
  std::ostringstream name;
  name << "B" << id;
  qelArithVariable* v = new qelArithVariable(nullptr);
  v->setName(name.str());
  v->setVariable(name.str(), id);
  return v;
}

// Attribute "X<id>" at position id of the attributes.
inline qelArithNode* A(unsigned long id) {
  std::ostringstream name;
  name << "X" << id;
  qelArithAttribute* a = new qelArithAttribute(nullptr);
  a->setName(name.str());
  a->setId(id);
  return a;
}

inline qelArithNode* C(qelReal value) {
  qelArithConstant* c = new qelArithConstant(nullptr);
  c->setValue(value);
  return c;
}

template <class N>
qelArithNode* bin(qelArithNode* l, qelArithNode* r) {
  qelArithNode* n = new N(nullptr, l, r);
  l->setParent(n);
  r->setParent(n);
  return n;
}

template <class N>
qelArithNode* un(qelArithNode* c) {
  qelArithNode* n = new N(nullptr, c);
  c->setParent(n);
  return n;
}

inline qelArithNode* add(qelArithNode* l, qelArithNode* r) { return bin<qelArithBinaryPlus>(l, r); }
inline qelArithNode* sub(qelArithNode* l, qelArithNode* r) { return bin<qelArithBinaryMinus>(l, r); }
inline qelArithNode* mul(qelArithNode* l, qelArithNode* r) { return bin<qelArithMult>(l, r); }
inline qelArithNode* dvd(qelArithNode* l, qelArithNode* r) { return bin<qelArithDivide>(l, r); }
inline qelArithNode* pw(qelArithNode* l, qelArithNode* r) { return bin<qelArithPower>(l, r); }
inline qelArithNode* ex(qelArithNode* c) { return un<qelArithExp>(c); }
inline qelArithNode* lg(qelArithNode* c) { return un<qelArithLog>(c); }
inline qelArithNode* sq(qelArithNode* c) { return un<qelArithSqrt>(c); }
inline qelArithNode* neg(qelArithNode* c) { return un<qelArithUnaryMinus>(c); }
inline qelArithNode* ab(qelArithNode* c) { return un<qelArithAbs>(c); }
inline qelArithNode* rnd(qelArithNode* c) { return un<qelArithInt>(c); }

}  // namespace arithtree

#endif
