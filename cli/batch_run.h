#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

// Where each input of a batch goes: the output folder, under the input's own
// name. Throws UsageError when two inputs would land on one output.
std::vector<std::string> BatchOutputs(const std::vector<std::string>& inputs,
                                      const std::string& outputDir);

// Runs `--output-dir`: each input in a process of its own, `jobs` at a time,
// one line per file as it finishes; the rest run on when one fails. Returns the
// exit status: 0 when every file was written, 1 otherwise. A signal that ends
// the batch is passed to the files still running, which remove their partial
// outputs, and then ends this process too.
int RunBatch(const Options& options, const std::string& program);
