#include "tools/cli.h"

#include <cstdint>

#include "foundation/version.h"
#include "framework/services.h"
#include "tools/cli_output.h"
#include "tools/commands.h"

namespace {

struct Command {
    const char16_t* name;
    const char16_t* usage;  // after "quillmend-cli NAME "
    const char16_t* summary;
    std::vector<OptionSpec> options;
    size_t minOperands;
    size_t maxOperands;  // SIZE_MAX for any number
    int (*run)(const ParsedArgs&);
};

const OptionSpec kHelp{u"help", u'h', false};
const OptionSpec kJson{u"json", u'j', false};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {u"create", u"SOURCE DEST PATCH [--diff LIST] [--delta] [-j N] [--memory MIB] [--no-verify] [--sign SECRET]",
         u"create PATCH from the old catalog SOURCE to the new catalog DEST, with the report\n"
         u"beside PATCH (.out) and, with --diff, the diff list LIST; with --delta, a delta\n"
         u"patch: changed entries coded against anything in the old catalog, the records\n"
         u"compressed, on N threads (-j, default: one per core; the patch is the same whatever\n"
         u"N) within about MIB MiB of memory (--memory, default 1024; less memory can make a\n"
         u"larger patch when the old catalog is large); the patch ends with a trailer that lets\n"
         u"applying check what it reads and writes, which --no-verify leaves out; with --sign,\n"
         u"it is signed with the secret key file SECRET",
         {kHelp, {u"diff", u'd', true}, {u"delta", 0, false}, {u"jobs", u'j', true}, {u"memory", 0, true},
          {u"no-verify", 0, false}, {u"sign", 0, true}},
         3, 3, RunCreate},
        {u"update-diff", u"SOURCE DEST LIST", u"rewrite the diff list LIST from the two catalogs",
         {kHelp}, 3, 3, RunUpdateDiff},
        {u"apply", u"PATCH [--log FILE] [--key PUBLIC...]",
         u"rebuild the catalog PATCH names, in PATCH's folder, and put it in place; the log\n"
         u"is appended to FILE, or written to stderr without --log; with --key, PATCH must be\n"
         u"signed by one of the public key files PUBLIC, or nothing is done",
         {kHelp, {u"log", u'l', true}, {u"key", u'k', true}}, 1, 1, RunApply},
        {u"info", u"PATCH [--json]",
         u"show the header fields, the catalog name, the records and the bytes of PATCH, as\n"
         u"lines or as one JSON document",
         {kHelp, kJson}, 1, 1, RunInfo},
        {u"check", u"PATCH [CATALOG] [--json] [--key PUBLIC...]",
         u"read all of PATCH and look up every unchanged name in the old catalog (by default\n"
         u"the one PATCH names, in PATCH's folder); writes nothing; with --json the verdict\n"
         u"is one JSON document, whatever it is; with --key, PATCH's signature is checked\n"
         u"first, as applying with --key checks it",
         {kHelp, kJson, {u"key", u'k', true}}, 1, 2, RunCheck},
        {u"list", u"CATALOG [--json]", u"list the entries of CATALOG: index, offset, size, shared, name",
         {kHelp, kJson}, 1, 1, RunList},
        {u"extract", u"CATALOG [NAME...] [-C DIR]",
         u"write the stored files (all, or the named ones) under DIR (default: the current\n"
         u"folder), refusing names that would land outside it",
         {kHelp, {u"directory", u'C', true}}, 1, SIZE_MAX, RunExtract},
        {u"pack", u"DIR CATALOG [--share-identical] [--follow-outside-links]",
         u"build a catalog from the files under DIR; with --share-identical, a file equal\n"
         u"to an earlier one shares its data; links are followed inside DIR only, unless\n"
         u"--follow-outside-links",
         {kHelp, {u"share-identical", u's', false}, {u"follow-outside-links", u'f', false}}, 2, 2, RunPack},
        {u"keygen", u"SECRET PUBLIC",
         u"make a key pair for signing patches: the secret key file SECRET (its owner's\n"
         u"alone) and the public key file PUBLIC, which updaters trust; never overwrites a file",
         {kHelp}, 2, 2, RunKeygen},
        {u"verify", u"PATCH --key PUBLIC... [--json]",
         u"say whether PATCH is signed by one of the public key files PUBLIC and its\n"
         u"signature holds over every byte before it",
         {kHelp, kJson, {u"key", u'k', true}}, 1, 1, RunVerify},
    };
    return commands;
}

std::u16string Indented(const char16_t* text) {
    std::u16string out = u"    ";
    for (const char16_t* p = text; *p; ++p) {
        out += *p;
        if (*p == u'\n') out += u"    ";
    }
    return out;
}

void PrintHelp() {
    std::u16string text =
        u"Usage: quillmend-cli COMMAND [ARGUMENT...] [OPTION...]\n"
        u"Makes, inspects and applies patches for catalog archives, and packs and unpacks catalogs.\n"
        u"\n"
        u"Commands:\n";
    for (const Command& c : Commands())
        text += u"  " + std::u16string(c.name) + u" " + c.usage + u"\n" + Indented(c.summary) + u"\n";
    text +=
        u"\n"
        u"Options:\n"
        u"  -h, --help     show this help (or a command's, after the command) and exit\n"
        u"      --version  show the version and exit\n"
        u"\n"
        u"Exit status: 0 on success, 1 when the operation failed, 2 for a usage error.\n"
        u"Paths may be written with \"/\" or \"\\\". See quillmend-cli(1).\n";
    PrintOut(text);
}

void PrintCommandHelp(const Command& c) {
    PrintOut(u"Usage: quillmend-cli " + std::u16string(c.name) + u" " + c.usage + u"\n" + Indented(c.summary) +
             u"\n");
}

}  // namespace

std::u16string CliVersionText() { return ProgramVersionText(u"quillmend-cli"); }

int RunCli(const std::vector<std::u16string>& args) {
    if (args.empty()) return UsageError(u"missing command");
    const std::u16string& first = args[0];
    if (first == u"--help" || first == u"-h" || first == u"help") {
        PrintHelp();
        return kExitSuccess;
    }
    if (first == u"--version") {
        PrintOut(CliVersionText() + u"\n");
        return kExitSuccess;
    }
    const Command* command = nullptr;
    for (const Command& c : Commands())
        if (first == c.name) command = &c;
    if (!command) {
        if (first.size() > 1 && first[0] == u'-') return UsageError(u"unknown option '" + first + u"'");
        return UsageError(u"unknown command '" + first + u"'");
    }

    ParsedArgs parsed;
    std::u16string message;
    if (!ParseArgs(args, 1, command->options, parsed, message))
        return UsageError(std::u16string(command->name) + u": " + message);
    if (parsed.Has(u"help")) {
        PrintCommandHelp(*command);
        return kExitSuccess;
    }
    const size_t count = parsed.operands.size();
    if (count < command->minOperands || count > command->maxOperands) {
        return UsageError(std::u16string(command->name) + u": " +
                          (count < command->minOperands ? u"missing operand" : u"too many operands") +
                          u"\nUsage: quillmend-cli " + command->name + u" " + command->usage);
    }
    for (const std::u16string& operand : parsed.operands)
        if (operand.empty()) return UsageError(std::u16string(command->name) + u": empty operand");

    // The services start as they do for the program, so that g_pFileManager serves the core.
    InitServices();
    const int status = command->run(parsed);
    ExitServices();
    return status;
}
