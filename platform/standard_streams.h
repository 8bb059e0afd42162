// Standard input, output and error as the programs use them directly: a
// stream's mode checked before it is taken as a file, and the texts written
// on standard output and error when no console is involved.
#pragma once

#include <string_view>

#include "platform/result.h"

// Done when stream is open other than only as wrongMode (O_RDONLY or
// O_WRONLY); failed with EBADF when it is open only so, or closed.
Status StandardStreamOpenFor(int stream, int wrongMode);

// Writes text on standard output, then closes it, as a program that writes
// nothing else checks its output at the end: done, or the first failure.
Status WriteStandardOutput(std::string_view text);

// Writes text on standard error; a failure is ignored, there being nobody left to tell.
void WriteStandardError(std::string_view text);
