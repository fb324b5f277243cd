#ifdef _WIN32
#include <windows.h>

#include "support/run_program.h"

namespace {

// Quotes one argument by the rules the C runtime uses to split a command line; an argument
// without blanks or quotation marks is passed as it is, as an updater would write it.
std::wstring Quote(const std::u16string& arg) {
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos)
        return std::wstring(arg.begin(), arg.end());
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += static_cast<wchar_t>(c);
    }
    out.append(backslashes * 2, L'\\');
    out += L"\"";
    return out;
}

// Reads what the pipe holds now, without waiting for more.
void Drain(HANDLE pipe, std::string& into) {
    char chunk[4096];
    DWORD available = 0, n = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(pipe, chunk, available < sizeof chunk ? available : sizeof chunk, &n, nullptr) && n > 0)
        into.append(chunk, n);
}

// After the program has ended: reads until every writer has closed the pipe (its end), so that
// output still on its way through wine's server is not lost; a pipe that a helper process still
// holds open is given up after half a second without an end.
void DrainAfterExit(HANDLE pipe, std::string& into) {
    for (int waited = 0; waited < 500; waited += 10) {
        Drain(pipe, into);
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;  // broken: the end
        if (available == 0) Sleep(10);
    }
    Drain(pipe, into);
}

}  // namespace

void SetChildEnvironment(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

ProgramResult RunProgram(const std::u16string& program, const std::vector<std::u16string>& args,
                         const std::u16string& folder) {
    ProgramResult result;
    std::wstring commandLine = Quote(program);
    for (const auto& a : args) commandLine += L" " + Quote(a);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
        return result;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process = {};
    std::wstring dir(folder.begin(), folder.end());
    BOOL started = CreateProcessW(reinterpret_cast<const wchar_t*>(program.c_str()), commandLine.data(),
                                  nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        // The pipes are read until the program ends, not until they close: a helper process that
        // wine starts for a GUI program (its desktop) can inherit them and keep them open.
        while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
            Drain(outRead, result.output);
            Drain(errRead, result.errors);
        }
        DrainAfterExit(outRead, result.output);
        DrainAfterExit(errRead, result.errors);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.exitCode = static_cast<int>(code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}
#endif
