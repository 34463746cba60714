// The scopes in which the message channel drops the messages of a thread
// (see the header); qelDisplay::addMessage asks active().

#include "qelMessageSilence.h"

thread_local unsigned long qelMessageSilence::depth = 0;

qelMessageSilence::qelMessageSilence() { ++depth; }

qelMessageSilence::~qelMessageSilence() { --depth; }

bool qelMessageSilence::active() { return depth > 0; }
