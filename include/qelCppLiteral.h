#ifndef qelCppLiteral_h
#define qelCppLiteral_h

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "qelTypes.h"

/// A number as generated C++ source writes it: 17 significant digits in the
/// classic locale, always a floating-point literal ("1.0", not "1"), so that
/// the generated code computes in double precision with the same value.
/// Every writer of generated code (expressions, utilities, generating
/// functions, probability models, the estimator) calls this one function.
qelString qelCppLiteral(qelReal value);

/// The declaration of a work array of `size` reals in generated C++ source,
/// "qelReal name[size] ;": a local array, sized when the source is written,
/// that no store through a pointer can alias (at least one element, as a
/// C++ array needs).
qelString qelCppRealArray(const qelString& name, unsigned long size);

/// The statements of generated C++ source that declare and compute
/// `largestIndividual`, the number of observations of the largest panel
/// individual of the thread's blocks (the items of `input->items` from
/// the start of block `input->firstBlock` to that of `input->endBlock`):
/// the number of rows of the work arrays kept per observation of an
/// individual.
void qelCppLargestIndividual(std::ostream& out);

/// What a writer of generated C++ source puts on a stream, kept apart so
/// that the caller can look at it before writing it.
template <class Writer>
qelString qelCppCaptured(const Writer& writer) {
  std::ostringstream text;
  writer(text);
  return text.str();
}

/// A text of generated source without the blanks and tabs around it (line
/// ends stay: a text may end with a comment line).
qelString qelCppTrimmed(const qelString& text);

/// A static table of generated C++ source, "static const type
/// name[n] = {...} ;", ten entries a line, its lines indented by `indent`
/// (the entries by two more).
template <class T>
void qelCppStaticTable(std::ostream& out, const std::string& indent,
                       const char* type, const char* name,
                       const std::vector<T>& values) {
  out << indent << "static const " << type << " " << name << "["
      << values.size() << "] = {";
  for (std::size_t n = 0; n < values.size(); ++n) {
    if (n % 10 == 0) out << std::endl << indent << "  ";
    out << values[n] << (n + 1 < values.size() ? "," : "");
  }
  out << std::endl << indent << "} ;" << std::endl;
}

/// The generated source's `sizeAttribute(a)`, the value of attribute a of
/// `sizeAttributes` as the data file gave it: the stored value plus what
/// the run's shift of its column took from it (qelSample::shiftsInUse),
/// for the sizes of the scores' terms, which the data's own rounding sets.
void qelCppSizeAttribute(std::ostream& out, const std::string& indent);

#endif
