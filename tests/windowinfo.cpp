// What Windows itself says of the windows on the desktop and of the
// clipboard, for tests/wine_game.py, which runs this beside the game under
// Wine: Windows' own answers rather than what the X display shows of them.
//
//   windowinfo windows     one line a shown top-level window:
//                          "window HWND front|back X Y WIDTH HEIGHT CLIENT_X CLIENT_Y CLIENT_WIDTH CLIENT_HEIGHT CAPTION"
//                          (the window's rectangle and its client area's, on the desktop)
//   windowinfo clipboard   the clipboard's text, as it is
//
// Everything is written in UTF-8.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string utf8(const wchar_t *text, int length)
{
    if (length <= 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

BOOL CALLBACK listWindow(HWND window, LPARAM front)
{
    if (!IsWindowVisible(window))
        return TRUE;
    wchar_t caption[512] = {};
    const int length = GetWindowTextW(window, caption, 512);
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("window %p %s %ld %ld %ld %ld %ld %ld %ld %ld %s\n", static_cast<void *>(window),
                window == reinterpret_cast<HWND>(front) ? "front" : "back", outer.left, outer.top,
                outer.right - outer.left, outer.bottom - outer.top, origin.x, origin.y, client.right - client.left,
                client.bottom - client.top, utf8(caption, length).c_str());
    return TRUE;
}

int clipboard()
{
    if (!OpenClipboard(nullptr))
        return 1;
    int status = 1;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *text = static_cast<const wchar_t *>(GlobalLock(data))) {
            const std::string out = utf8(text, int(wcslen(text)));
            std::fwrite(out.data(), 1, out.size(), stdout);
            GlobalUnlock(data);
            status = 0;
        }
    }
    CloseClipboard();
    return status;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "windows") == 0) {
        EnumWindows(listWindow, reinterpret_cast<LPARAM>(GetForegroundWindow()));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0)
        return clipboard();
    std::fprintf(stderr, "usage: windowinfo windows|clipboard\n");
    return 2;
}
