#include "WindowsDesktop.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <QtGui/private/qguiapplication_p.h>

#include <windows.h>

std::unique_ptr<Desktop> WindowsDesktop::connect()
{
    using QNativeInterface::Private::QWindowsApplication;
    if (!qGuiApp || !qGuiApp->nativeInterface<QWindowsApplication>())
        return nullptr;
    return std::make_unique<WindowsDesktop>();
}

int WindowsDesktop::digitOnKey(const QKeyEvent &event)
{
    // The virtual keys of the top row's digits are their characters.
    const quint32 key = event.nativeVirtualKey();
    return key >= '0' && key <= '9' ? int(key - '0') : -1;
}

char WindowsDesktop::letterMarkedOnKey(const QKeyEvent &event)
{
    // So are the letters'.
    const quint32 key = event.nativeVirtualKey();
    return key >= 'A' && key <= 'Z' ? char(key) : 0;
}

bool WindowsDesktop::layoutTypesLatinLetters(const QKeyEvent &)
{
    // The layout of the program's input thread is the one its keys came
    // from; what each letter key types there, unshifted, says which script.
    HKL layout = GetKeyboardLayout(0);
    BYTE noModifiers[256] = {};
    for (UINT key = 'A'; key <= 'Z'; ++key) {
        wchar_t typed[4] = {};
        const UINT scanCode = MapVirtualKeyExW(key, MAPVK_VK_TO_VSC, layout);
        // Flag 4 leaves the keyboard's dead-key state as it was.
        const int count = ToUnicodeEx(key, scanCode, noModifiers, typed, 4, 4, layout);
        if (count == 1 && ((typed[0] >= 'a' && typed[0] <= 'z') || (typed[0] >= 'A' && typed[0] <= 'Z')))
            return true;
    }
    return false;
}

bool WindowsDesktop::prefersSystemFonts() const
{
    return true;
}
