/*
 * Turns one command line into one call of a command function and an exit status. A static table
 * holds each command's name, help text, accepted options, operand limits and function; the help
 * output and the parsing both read it, so they stay in step. RunCli answers general help and
 * version requests first, then parses the options, sets verbosity and progress form, checks the
 * operands and starts the services around the command. Usage errors return before the services
 * start. With --progress=json, a closing JSON line reports the result once the command has
 * finished.
 */
#include "tools/cli.h"

#include <cstdint>

#include "foundation/version.h"
#include "framework/services.h"
#include "tools/cli_output.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/progress.h"

namespace {

// One row of the command table. The rows are filled in by position, so a new or moved field means
// changing each row to match.
struct Command {
    const char16_t* name;
    const char16_t* usage;  // after "quillmend-cli NAME "
    const char16_t* summary;
    // Holds only what is particular to the command, with help listed explicitly. OptionsOf appends
    // quiet and verbose, so a row that listed them too would show them twice in its help.
    std::vector<OptionSpec> options;
    // Both operand limits are inclusive. A command with an optional operand, such as check, has 1
    // and 2.
    size_t minOperands;
    size_t maxOperands;  // SIZE_MAX for any number
    // Called once the options are parsed, the operand count is within the limits and the services
    // are running. Its return value becomes the exit status.
    int (*run)(const ParsedArgs&);
};

const OptionSpec kHelp{u"help", u'h', false};
const OptionSpec kJson{u"json", u'j', false};
// The lower-case value name makes the help print "--progress=json" instead of a placeholder.
// ApplyCommonOptions refuses other values, so a new form has to be added there as well.
const OptionSpec kProgress{u"progress", 0, true, u"json"};
// Taken by every command.
const OptionSpec kQuiet{u"quiet", u'q', false};
const OptionSpec kVerbose{u"verbose", u'v', false};

// Built on the first call and never changed afterwards, so the pointers FindCommand returns stay
// valid for the rest of the program.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {u"create", u"SOURCE DEST PATCH [--diff LIST] [--delta] [-j N] [--memory MIB] [--no-verify] [--verify-entries] [--sign SECRET] [--force]",
         u"create PATCH from the old catalog SOURCE to the new catalog DEST, with the report\n"
         u"beside PATCH (.out) and, with --diff, the diff list LIST; with --delta, a delta\n"
         u"patch: changed entries coded against anything in the old catalog, the records\n"
         u"compressed, on N threads (-j, default: one per core; the patch is the same whatever\n"
         u"N) within about MIB MiB of memory (--memory, default 1024; less memory can make a\n"
         u"larger patch when the old catalog is large); the patch ends with a trailer that lets\n"
         u"applying check what it reads and writes, which --no-verify leaves out (a delta patch's\n"
         u"vouches for each old entry it reads only with --verify-entries, so that check names each\n"
         u"one that differs; without, a wrong old catalog is still refused); with --sign,\n"
         u"it is signed with the secret key file SECRET; a PATCH or a report that exists is kept\n"
         u"unless --force",
         {kHelp, {u"diff", u'd', true, u"LIST"}, {u"delta", 0, false}, {u"jobs", u'j', true, u"N"},
          {u"memory", 0, true, u"MIB"}, {u"no-verify", 0, false}, {u"verify-entries", 0, false}, {u"sign", 0, true, u"SECRET"},
          {u"force", u'f', false}, kProgress},
         3, 3, RunCreate},
        {u"update-diff", u"SOURCE DEST LIST", u"rewrite the diff list LIST from the two catalogs",
         {kHelp}, 3, 3, RunUpdateDiff},
        {u"apply", u"PATCH [--log FILE] [--key PUBLIC...]",
         u"rebuild the catalog PATCH names, in PATCH's folder, and put it in place; the log\n"
         u"is appended to FILE, or written to stderr without --log; with --key, PATCH must be\n"
         u"signed by one of the public key files PUBLIC, or nothing is done",
         {kHelp, {u"log", u'l', true, u"FILE"}, {u"key", u'k', true, u"PUBLIC"}, kProgress}, 1, 1, RunApply},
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
         {kHelp, {u"directory", u'C', true, u"DIR"}}, 1, SIZE_MAX, RunExtract},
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

// Indents the first line and each line after a newline by four spaces, so "a\nb" becomes "    a\n
// b". A text ending in a newline would gain four trailing spaces, so the summaries in the table
// end without one.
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
    // The command list comes from the table, in table order, so a new row appears here by itself.
    // The general options below are fixed text and have to be kept up by hand.
    for (const Command& c : Commands())
        text += u"  " + std::u16string(c.name) + u" " + c.usage + u"\n" + Indented(c.summary) + u"\n";
    text +=
        u"\n"
        u"Options:\n"
        u"  -h, --help     show this help (or a command's, after the command) and exit\n"
        u"      --version  show the version and exit\n"
        u"  -q, --quiet    (any command) say nothing but errors: no progress, no summary, no log\n"
        u"  -v, --verbose  (any command) also name each entry written\n"
        u"      --progress=json\n"
        u"                 (create, apply) progress and the result as one JSON object a line on\n"
        u"                 stderr\n"
        u"\n"
        u"Exit status: 0 on success, 1 when the operation failed, 2 for a usage error, 130 when\n"
        u"interrupted. Paths may be written with \"/\" or \"\\\". 'quillmend-cli help COMMAND' shows a\n"
        u"command's options. See quillmend-cli(1).\n";
    PrintOut(text);
}

// A command's options, with the ones every command takes.
std::vector<OptionSpec> OptionsOf(const Command& c) {
    // Works on a copy, so the two shared options are not added to the table again on each call.
    std::vector<OptionSpec> options = c.options;
    options.push_back(kQuiet);
    options.push_back(kVerbose);
    return options;
}

void PrintCommandHelp(const Command& c) {
    std::u16string text =
        u"Usage: quillmend-cli " + std::u16string(c.name) + u" " + c.usage + u"\n" + Indented(c.summary) + u"\n\nOptions:\n";
    for (const OptionSpec& option : OptionsOf(c)) {
        // Six spaces stand in for a missing short name, the width of "  -h, ", so the long names
        // line up in one column.
        std::u16string line = option.shortName ? u"  -" + std::u16string(1, option.shortName) + u", " : u"      ";
        line += u"--" + std::u16string(option.longName);
        // A value in lower case is the one the option takes ("--progress=json"); in upper case, a
        // placeholder ("--log FILE").
        const bool literal = option.valueName[0] >= u'a' && option.valueName[0] <= u'z';
        if (option.takesValue) line += (literal ? u"=" : u" ") + std::u16string(option.valueName);
        text += line + u"\n";
    }
    PrintOut(text);
}

// Matches the whole name, case included; abbreviations are not accepted. Returns null for an
// unknown name, and the caller words the error.
const Command* FindCommand(const std::u16string& name) {
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

// The verbosity and the progress form the options ask for; 0 with message set for a value
// --progress does not take.
int ApplyCommonOptions(const ParsedArgs& parsed, std::u16string& message) {
    // Quiet is tested first, so it wins when both options are given, whatever their order.
    SetVerbosity(parsed.Has(u"quiet")     ? Verbosity::kQuiet
                 : parsed.Has(u"verbose") ? Verbosity::kVerbose
                                          : Verbosity::kNormal);
    // Null when the option was not given. When it is repeated the last value counts, so
    // "--progress=xml --progress=json" is accepted.
    const std::u16string* progress = parsed.Value(u"progress");
    if (progress && *progress != u"json") {
        message = u"--progress takes 'json', not '" + *progress + u"'";
        return 0;
    }
    // An explicit --progress=json outranks --quiet: with both, the verbosity is quiet but the
    // progress form is still JSON. --quiet by itself turns progress off.
    SetProgressForm(progress                  ? ProgressForm::kJson
                    : parsed.Has(u"quiet") ? ProgressForm::kNone
                                           : ProgressForm::kBar);
    // Set both ways, not just switched on, so an accepted command line without --progress also
    // clears a setting left from before. RunCli reads it back to decide on the closing JSON line.
    SetJsonErrors(progress != nullptr);
    return 1;
}

}  // namespace

std::u16string CliVersionText() { return ProgramVersionText(u"quillmend-cli"); }

int RunCli(const std::vector<std::u16string>& args) {
    if (args.empty()) return UsageError(u"missing command");
    const std::u16string& first = args[0];
    // "help create" shows one command's help. "help" alone falls through to the general help
    // below, and more than one name is refused.
    if (first == u"help" && args.size() == 2) {
        const Command* command = FindCommand(args[1]);
        if (!command) return UsageError(u"help: unknown command '" + args[1] + u"'");
        PrintCommandHelp(*command);
        return kExitSuccess;
    }
    if (first == u"help" && args.size() > 2) return UsageError(u"help: too many operands");
    // Only the first argument is looked at here, so anything after --help or -h is ignored. An
    // option after a command name goes through ParseArgs instead.
    if (first == u"--help" || first == u"-h" || first == u"help") {
        PrintHelp();
        return kExitSuccess;
    }
    if (first == u"--version") {
        PrintOut(CliVersionText() + u"\n");
        return kExitSuccess;
    }
    const Command* command = FindCommand(first);
    if (!command) {
        // The command name has to come first, so "-q create" is reported as an unknown option. A
        // lone "-" has only one character and is reported as an unknown command.
        if (first.size() > 1 && first[0] == u'-') return UsageError(u"unknown option '" + first + u"'");
        return UsageError(u"unknown command '" + first + u"'");
    }

    ParsedArgs parsed;
    std::u16string message;
    // Parsing starts at 1 to skip the command name. If it fails, ApplyCommonOptions does not run,
    // so no setting changes and message keeps the parser's reason.
    if (!ParseArgs(args, 1, OptionsOf(*command), parsed, message) || !ApplyCommonOptions(parsed, message))
        return UsageError(std::u16string(command->name) + u": " + message);
    // Comes before the operand checks so that "create --help" works without operands. The options
    // must still parse: an unknown one beside --help is a usage error.
    if (parsed.Has(u"help")) {
        PrintCommandHelp(*command);
        return kExitSuccess;
    }
    const size_t count = parsed.operands.size();
    // For example, apply allows exactly one operand: none gives "missing operand" and two give
    // "too many operands". With SIZE_MAX as the upper limit, as extract has, the second test can
    // never be true.
    if (count < command->minOperands || count > command->maxOperands) {
        return UsageError(std::u16string(command->name) + u": " +
                          (count < command->minOperands ? u"missing operand" : u"too many operands") +
                          u"\nUsage: quillmend-cli " + command->name + u" " + command->usage);
    }
    // An empty operand counts towards the limits above, as when a script passes an unset variable
    // in quotes, so it needs a test of its own.
    for (const std::u16string& operand : parsed.operands)
        if (operand.empty()) return UsageError(std::u16string(command->name) + u": empty operand");

    // The services start as they do for the program, so that g_pFileManager serves the core.
    InitServices();
    // The status is held until the services have been shut down, so ExitServices runs whether the
    // command succeeded or failed.
    const int status = command->run(parsed);
    ExitServices();
    // Printed after the services have stopped. A command returning 1 gives the result "failure"
    // with status 1; just kExitSuccess counts as "success".
    if (JsonErrors()) {
        PrintJsonLine(JsonObject().Add(u"result", status == kExitSuccess ? u"success" : u"failure").Add(u"status", status).Inline());
        // Cleared so that a later RunCli in the same process, failing before it reaches
        // ApplyCommonOptions, does not inherit this run's setting.
        SetJsonErrors(false);
    }
    return status;
}
