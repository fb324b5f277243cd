/*
 * Turns the --key options into a set of trusted keys and puts the state of a patch's signature
 * into words. The keys have to be read first, since the refusal check compares a patch against
 * whatever set it is given. Describing a signature block is a separate path that uses no keys: one
 * call reads the block into a struct, another makes text of it.
 */
#include "tools/signing_options.h"

#include "foundation/format.h"

int ReadKeyOptions(const ParsedArgs& args, TrustedKeys& trusted, std::u16string& file, std::u16string& problem) {
    for (const auto& [name, value] : args.options) {
        if (name != u"key") continue;
        const CliPath keyFile = MakeCliPath(value);
        PublicKey key;
        if (!ReadPublicKeyFile(keyFile.core.c_str(), key, problem)) {
            file = keyFile.shown;
            return 0;
        }
        // Keys add up over repeated options, and those read before an unusable file stay in
        // trusted when 0 is returned.
        trusted.keys.push_back(key);
    }
    return 1;
}

int ReadKeyOptionsOrFail(const ParsedArgs& args, TrustedKeys& trusted) {
    std::u16string file, problem;
    if (ReadKeyOptions(args, trusted, file, problem)) return 1;
    Fail(file, u"not a usable public key file: " + problem);
    return 0;
}

std::u16string SignatureRefusal(const CliPath& patch, const TrustedKeys& trusted) {
    // With no key set the patch is not looked at, so an unsigned one gives no refusal.
    if (!trusted.AnySet()) return std::u16string();
    return SignatureProblemText(CheckPatchSignature(patch.core.c_str(), trusted), u"the patch");
}

SignatureInfo ReadSignatureInfo(const CliPath& patch) {
    SignatureInfo info;
    info.read = ReadSignatureOfFile(patch.core.c_str(), info.block, info.problem);
    if (info.read == SignatureRead::kFound) info.blockBytes = kSignatureBlockSize;
    return info;
}

std::u16string SignatureInfoText(const SignatureInfo& info) {
    switch (info.read) {
        case SignatureRead::kFound:
            return FormatString(u"yes, by key %s (a block of %d bytes)", KeyIdText(info.block.keyId).c_str(),
                                static_cast<long long>(info.blockBytes));
        case SignatureRead::kCutShort:
            return u"its signature block is cut short";
        case SignatureRead::kDamaged:
            return u"its signature block is damaged: " + info.problem;
        case SignatureRead::kAbsent:
            break;
    }
    return u"no";
}
