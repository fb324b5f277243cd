// The signing options the commands share: --key PUBLIC (repeatable), the public key files a
// patch's signature is checked against, and what a patch's signature block says for info.
#pragma once

#include <string>

#include "patch/patch_signature.h"
#include "tools/cli_args.h"
#include "tools/cli_output.h"

// Reads every --key file of args into trusted. 1 on success; 0 with file (as the user wrote it)
// and problem saying which key file cannot be used and why.
int ReadKeyOptions(const ParsedArgs& args, TrustedKeys& trusted, std::u16string& file, std::u16string& problem);

// The same, printing the failure; 1 on success.
int ReadKeyOptionsOrFail(const ParsedArgs& args, TrustedKeys& trusted);

// With trusted keys, why the patch's signature does not hold ("the patch is not signed", ...); empty
// when it holds or no key is set.
std::u16string SignatureRefusal(const CliPath& patch, const TrustedKeys& trusted);

// What info says of a patch's signature block.
struct SignatureInfo {
    SignatureRead read = SignatureRead::kAbsent;
    SignatureBlock block;
    std::u16string problem;  // kDamaged
    int64_t blockBytes = 0;  // the block's length when kFound
};

SignatureInfo ReadSignatureInfo(const CliPath& patch);

// "yes, by key 0123456789ABCDEF (a block of 96 bytes)", "no", "cut short", "damaged: ...".
std::u16string SignatureInfoText(const SignatureInfo& info);
