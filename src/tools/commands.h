// The commands of quillmend-cli. Each takes its parsed arguments (operand counts already
// checked) with the services started, and returns the exit status: 0 success, 1 the operation
// failed (after saying why on stderr).
#pragma once

#include "tools/cli_args.h"

int RunCreate(const ParsedArgs& args);
int RunUpdateDiff(const ParsedArgs& args);
int RunApply(const ParsedArgs& args);
int RunInfo(const ParsedArgs& args);
int RunCheck(const ParsedArgs& args);
int RunList(const ParsedArgs& args);
int RunExtract(const ParsedArgs& args);
int RunPack(const ParsedArgs& args);
int RunKeygen(const ParsedArgs& args);
int RunVerify(const ParsedArgs& args);
