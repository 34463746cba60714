/*
 * An error that carries the name of a pointer's type and puts it into its message, followed by the
 * comment kept in the base class.
 */
#include "qelErrNullPointer.h"

#include "qelDisplay.h"

qelErrNullPointer::qelErrNullPointer(const qelString& typeName)
    : qelError(), type(typeName) {}

qelErrNullPointer::~qelErrNullPointer() {}

qelString qelErrNullPointer::describe() {
  return qelString("Error: Pointer to ") + type + " is NULL. " + comment;
}

qelBoolean qelErrNullPointer::tryToRepair() {
  WARNING("Sorry. I don't know how to repair that error.");
  return qelFALSE;
}
