// keygen SECRET PUBLIC: a new Ed25519 key pair for signing patches. The secret key file is
// created for its owner alone; neither file is ever overwritten, and the secret key is never
// printed.
#include "patch/signing_key.h"
#include "tools/cli_files.h"
#include "tools/commands.h"

int RunKeygen(const ParsedArgs& args) {
    const CliPath secret = MakeCliPath(args.operands[0]);
    const CliPath publicFile = MakeCliPath(args.operands[1]);
    if (secret.core == publicFile.core) return Fail(publicFile.shown, u"the two key files must differ");
    SecretKey key;
    if (!key.Generate()) return Fail(secret.shown, u"no key could be made: the system gave no random bytes");
    std::u16string problem;
    if (!WriteKeyPairFiles(key, secret.core.c_str(), publicFile.core.c_str(), problem))
        return Fail(secret.shown, WithSystemReason(problem));
    PrintOutF(u"key %s: secret key in %s (keep it to yourself), public key in %s\n",
              KeyIdText(key.Public().id).c_str(), secret.shown.c_str(), publicFile.shown.c_str());
    return kExitSuccess;
}
