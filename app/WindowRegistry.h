#pragma once

#include <QPointer>

#include "Form.h"

#include <array>
#include <functional>

class MessageService;

enum class WindowId { WelcomePage, Instruction, Quorvex, About };

// One slot per window, holding nothing or that window's one live instance.
// Every window is addressed through its slot; none is ever made twice.
class WindowRegistry {
public:
    using Factory = std::function<Form *()>;

    // Ending waits for an open message box: see end().
    explicit WindowRegistry(MessageService &messages) : messages_(messages) {}
    WindowRegistry(const WindowRegistry &) = delete;
    WindowRegistry &operator=(const WindowRegistry &) = delete;
    ~WindowRegistry();

    void setFactory(WindowId id, Factory factory);
    // What ending the program does once every window is gone; the program
    // leaves its event loop, tests watch.
    void setEndAction(std::function<void()> action) { endAction_ = std::move(action); }

    // Creates the window if its slot is empty (build, then Form_Load), then
    // makes it visible, in front and active.
    Form *show(WindowId id);
    // Keeps the instance and all its state.
    void hide(WindowId id);
    // Destroys the window; safe from inside one of its own handlers.
    void unload(WindowId id);
    // Ends the program: every window goes, no timer ticks again.  Asked for
    // while a message box is open, it waits until the box's loop has returned,
    // so that no window is taken away under the handler that opened the box.
    void end();

    Form *instance(WindowId id) const;
    template <class T> T *instance(WindowId id) const;
    bool anyVisible() const;

private:
    static constexpr size_t Count = 4;
    static size_t slot(WindowId id) { return static_cast<size_t>(id); }
    std::array<Factory, Count> factories_;
    std::array<QPointer<Form>, Count> slots_;
    std::function<void()> endAction_;
    MessageService &messages_;
    bool endWaiting_ = false;
};

template <class T> T *WindowRegistry::instance(WindowId id) const
{
    Form *window = instance(id);
    T *typed = qobject_cast<T *>(window);
    if (window && !typed)
        qFatal("WindowRegistry: window %d is a %s, not a %s", static_cast<int>(id),
               window->metaObject()->className(), T::staticMetaObject.className());
    return typed;
}
