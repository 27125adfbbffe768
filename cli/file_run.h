#pragma once

#include "cli/options.h"

// Runs one INPUT to one OUTPUT (or, finding the carrier, to none); returns the
// exit status. Failures throw one line: UsageError for the command line's
// mistakes, other exceptions for sound that cannot be read or written.
int RunFile(const Options& options);
