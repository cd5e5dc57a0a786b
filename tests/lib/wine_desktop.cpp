// Runs one Windows program on a desktop of its own and returns its exit
// status: what tests/lib/wine-run starts each Qt test with under Wine.
//
//   wine_desktop.exe PROGRAM.exe [ARGUMENT...]
//
// A desktop is what one Windows session shows: its windows, which of them is
// in front and which has the keys.  Under Wine each desktop is a window of
// its own on the X display, in which Wine frames, stacks and activates the
// windows as Windows does.  Tests run side by side (ctest -j) on one desktop
// would take the keys from one another, as they never do on the offscreen
// platform, where each process has a screen of its own; so each gets its own
// desktop, made here and gone when its last window goes.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {
// The command line after this program's own name, as Windows keeps it.
const wchar_t *afterFirstArgument(const wchar_t *line)
{
    bool quoted = false;
    for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
        if (*line == L'"')
            quoted = !quoted;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}
} // namespace

int main()
{
    std::wstring command = afterFirstArgument(GetCommandLineW());
    if (command.empty()) {
        std::fputws(L"usage: wine_desktop.exe PROGRAM.exe [ARGUMENT...]\n", stderr);
        return 2;
    }
    const std::wstring name = L"quorvex-" + std::to_wstring(GetCurrentProcessId());
    // Wine sizes a desktop it has not met by this setting; the size of the
    // X display, as the one desktop of an ordinary session has.
    const wchar_t *sizes = L"Software\\Wine\\Explorer\\Desktops";
    const wchar_t size[] = L"1280x1024";
    RegSetKeyValueW(HKEY_CURRENT_USER, sizes, name.c_str(), REG_SZ, size, sizeof size);
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!desktop) {
        std::fwprintf(stderr, L"wine_desktop: no desktop %ls (error %lu)\n", name.c_str(), GetLastError());
        return 2;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.lpDesktop = const_cast<wchar_t *>(name.c_str());
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The program goes when this does: CTest ends a test that runs past its
    // limit by ending this process, and a program left behind would go on
    // drawing on the run's display.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        std::fwprintf(stderr, L"wine_desktop: no job to hold the program (error %lu)\n", GetLastError());
        return 2;
    }
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process)) {
        std::fwprintf(stderr, L"wine_desktop: cannot start %ls (error %lu)\n", command.c_str(), GetLastError());
        return 2;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        std::fwprintf(stderr, L"wine_desktop: cannot hold %ls in a job (error %lu)\n", command.c_str(), GetLastError());
        TerminateProcess(process.hProcess, 2);
        return 2;
    }
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(job);
    CloseDesktop(desktop);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, sizes, name.c_str());
    return int(status);
}
