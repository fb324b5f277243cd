// verify PATCH --key PUBLIC... [--json]: whether PATCH is signed by one of the keys and its
// signature holds over every byte before it. Exit 0 when it holds, 1 otherwise.
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/signing_options.h"

int RunVerify(const ParsedArgs& args) {
    const CliPath patch = MakeCliPath(args.operands[0]);
    if (!args.Has(u"key")) return UsageError(u"verify needs at least one --key PUBLIC");
    TrustedKeys trusted;
    if (!ReadKeyOptionsOrFail(args, trusted) || !CheckFileOrFail(patch)) return kExitFailure;
    const SignatureResult result = CheckPatchSignature(patch.core.c_str(), trusted);
    const bool holds = result.check == SignatureCheck::kHolds;
    const bool hasKeyId = result.check == SignatureCheck::kHolds || result.check == SignatureCheck::kUntrustedKey ||
                          result.check == SignatureCheck::kDoesNotHold;
    if (args.Has(u"json")) {
        JsonObject doc;
        doc.Add(u"patch", patch.shown).Add(u"holds", holds);
        if (hasKeyId) doc.Add(u"keyId", KeyIdText(result.keyId));
        if (!holds) doc.Add(u"reason", SignatureProblemText(result, u"the patch"));
        PrintOut(doc.Document());
    }
    if (!holds) return Fail(patch.shown, SignatureProblemText(result, u"the patch"));
    if (!args.Has(u"json"))
        PrintOutF(u"%s: signed by key %s; the signature holds\n", patch.shown.c_str(), KeyIdText(result.keyId).c_str());
    return kExitSuccess;
}
