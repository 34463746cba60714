#include "qelObservationData.h"

#include <string>

#include <cstdint>
#include <ostream>

#include "qelBinaryIO.h"
#include "qelParameters.h"

using namespace qelBinaryIO;

qelObservationData::qelAttributes::qelAttributes()
    : name("__noname"), value(qelParameters::the()->getgevMissingValue()) {
}

void qelObservationData::qelAttributes::writeAttrBinary(
    std::ostream& out) const {
  putString(out, name);
  put(out, value);
}

void qelObservationData::qelAttributes::readAttrBinary(std::istream& in) {
  getString(in, name);
  get(in, value);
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
  // 16 bytes per attribute, 8 per draw value and SNP value, 2 per flag.
  std::uint32_t k = static_cast<std::uint32_t>(nAttr);
  std::uint32_t r = static_cast<std::uint32_t>(nDraws);
  std::uint32_t d = static_cast<std::uint32_t>(nDrawAttr);
  std::uint32_t a = static_cast<std::uint32_t>(nAlt);
  memorySize = ((2 * k + r * d + nSnp * r) * 4 + a) * 2 + 34;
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
  out << a.name << "=" << a.value;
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
