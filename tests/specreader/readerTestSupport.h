#ifndef KESTRUM_READER_TEST_SUPPORT_H
#define KESTRUM_READER_TEST_SUPPORT_H

#include <string>

class qelArithNode;

namespace readertest {

// Writes the text to "model.mod", parses it into the store of the process
// and returns the description of the error recorded by the reader, empty
// when there is none. The recorded error is released.
std::string parseModel(const std::string& text);

// The tree in prefix form: operator(left,right) for an inner node, the
// operator name for a leaf.
std::string shape(const qelArithNode* node);

// The tree of a named expression of the store, in prefix form.
std::string expressionShape(const std::string& name);

}  // namespace readertest

#endif
