#include "qelObservationData.h"

#include <string>

#include <ostream>

#include "qelBinaryIO.h"
#include "qelParameters.h"

using namespace qelBinaryIO;

qelObservationData::qelAttributes::qelAttributes()
    : value(qelParameters::the()->getgevMissingValue()) {}

void qelObservationData::qelAttributes::writeAttrBinary(
    std::ostream& out) const {
  put(out, value);
}

void qelObservationData::qelAttributes::readAttrBinary(std::istream& in) {
  get(in, value);
}

unsigned long qelObservationData::heapBlockSize(unsigned long bytes) {
  if (bytes == 0) {
    return 0;
  }
  // The allocator adds one word of bookkeeping and rounds to 16 bytes,
  // with 32 bytes at least.
  const unsigned long block = ((bytes + sizeof(void*) + 15) / 16) * 16;
  return (block < 32) ? 32 : block;
}

qelObservationData::qelObservationData()
    : choice(0),
      aggWeight(1.0),
      weight(1.0),
      isLast(qelTRUE),
      group(0),
      id(0),
      memorySize(0) {}

qelObservationData::qelObservationData(unsigned long nAlt,
                                       unsigned long nAttr,
                                       unsigned long nDrawAttr,
                                       unsigned short nSnp,
                                       unsigned long nDraws)
    : choice(0),
      aggWeight(1.0),
      weight(1.0),
      isLast(qelTRUE),
      group(0),
      id(0),
      attributes(nAttr),
      availability(nAlt, qelFALSE),
      draws(nDraws, qelVariables(nDrawAttr, 0.0)),
      massAtZero(nDraws, std::vector<qelBoolean>(nDrawAttr, qelFALSE)),
      unifDrawsForSnpPolynomial(nDraws, qelVariables(nSnp, 0.0)) {
  unsigned long total = sizeof(qelObservationData);
  total += heapBlockSize(attributes.capacity() * sizeof(qelAttributes));
  total += heapBlockSize(availability.capacity() * sizeof(qelBoolean));
  total += heapBlockSize(draws.capacity() * sizeof(qelVariables));
  for (const qelVariables& d : draws) {
    total += heapBlockSize(d.capacity() * sizeof(qelReal));
  }
  total += heapBlockSize(massAtZero.capacity() * sizeof(massAtZero[0]));
  for (const std::vector<qelBoolean>& m : massAtZero) {
    total += heapBlockSize(m.capacity() * sizeof(qelBoolean));
  }
  total += heapBlockSize(unifDrawsForSnpPolynomial.capacity() *
                         sizeof(qelVariables));
  for (const qelVariables& p : unifDrawsForSnpPolynomial) {
    total += heapBlockSize(p.capacity() * sizeof(qelReal));
  }
  memorySize = total;
}

void qelObservationData::writeBinary(std::ostream& out) const {
  put(out, choice);
  put(out, weight);
  put(out, aggWeight);
  put(out, isLast);
  put(out, group);
  put(out, id);
  putCount(out, attributes.size());
  for (const qelAttributes& a : attributes) {
    a.writeAttrBinary(out);
  }
  putVector(out, availability);
  putMatrix(out, draws);
  putMatrix(out, massAtZero);
  putMatrix(out, unifDrawsForSnpPolynomial);
}

void qelObservationData::readBinary(std::istream& in) {
  get(in, choice);
  if (!in) {
    return;
  }
  get(in, weight);
  get(in, aggWeight);
  get(in, isLast);
  get(in, group);
  get(in, id);
  std::size_t k = getCount(in);
  if (!in) {
    return;
  }
  attributes.resize(k);
  for (std::size_t i = 0; i < k && in; ++i) {
    attributes[i].readAttrBinary(in);
  }
  getVector(in, availability);
  getMatrix(in, draws);
  getMatrix(in, massAtZero);
  getMatrix(in, unifDrawsForSnpPolynomial);
}

std::ostream& operator<<(std::ostream& out,
                         const qelObservationData::qelAttributes& a) {
  out << a.value;
  return out;
}

std::ostream& operator<<(std::ostream& out, const qelObservationData& o) {
  out << "Choice:\t" << o.choice << std::endl;
  out << "Weight:\t" << o.weight << std::endl;
  out << "Agg. Weight:\t" << o.aggWeight << std::endl;
  out << "Is last agg. obs.:\t" << (o.isLast != 0 ? "yes" : "no")
      << std::endl;
  out << "Attributes:" << std::endl;
  for (const qelObservationData::qelAttributes& a : o.attributes) {
    out << '\t' << a << std::endl;
  }
  out << "Draws:" << std::endl;
  for (const qelVariables& d : o.draws) {
    out << d << std::endl;
  }
  return out;
}

qelString qelObservationData::cppDrawText(unsigned long drawIndex) {
  return "observation->draws[drawNumber-1][" + std::to_string(drawIndex) +
         "]";
}

qelString qelObservationData::cppDrawAtZeroText(unsigned long drawIndex) {
  return "observation->massAtZero[drawNumber-1][" +
         std::to_string(drawIndex) + "]";
}
