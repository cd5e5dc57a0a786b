#include "WindowRegistry.h"

#include <QCoreApplication>
#include <QTimer>

#include "Form.h"
#include "MessageService.h"
#include "desktop/Desktop.h"

WindowRegistry::~WindowRegistry()
{
    for (QPointer<Form> &window : slots_)
        delete window;
}

void WindowRegistry::setFactory(WindowId id, Factory factory)
{
    factories_[slot(id)] = std::move(factory);
}

Form *WindowRegistry::show(WindowId id)
{
    QPointer<Form> &window = slots_[slot(id)];
    if (!window) {
        window = factories_[slot(id)]();
        window->Form_Load();
    }
    window->show();
    window->raise();
    window->activateWindow();
    // Where the desktop wants it, with the press that asked for the window.
    Desktop::here().activate(window->windowHandle());
    return window;
}

void WindowRegistry::hide(WindowId id)
{
    if (Form *window = slots_[slot(id)])
        window->hide();
}

void WindowRegistry::unload(WindowId id)
{
    QPointer<Form> &window = slots_[slot(id)];
    if (!window)
        return;
    window->hide();
    // The caller may be one of the window's own handlers, still running:
    // the window is deleted once control is back in the event loop.
    window->deleteLater();
    window = nullptr;
}

void WindowRegistry::end()
{
    if (messages_.isOpen()) {
        if (!endWaiting_)
            messages_.afterClose([this] { end(); });
        endWaiting_ = true;
        return;
    }
    endWaiting_ = false;
    for (QPointer<Form> &window : slots_) {
        if (!window)
            continue;
        for (QTimer *timer : window->findChildren<QTimer *>())
            timer->stop();
        window->hide();
        window->deleteLater();
        window = nullptr;
    }
    if (endAction_)
        endAction_();
    else
        QCoreApplication::exit(0);
}

Form *WindowRegistry::instance(WindowId id) const
{
    return slots_[slot(id)];
}

bool WindowRegistry::anyVisible() const
{
    for (const QPointer<Form> &window : slots_) {
        if (window && window->isVisible())
            return true;
    }
    return false;
}
