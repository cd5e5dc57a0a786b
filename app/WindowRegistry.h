#pragma once

#include <QPointer>

#include <array>
#include <functional>

class Form;

enum class WindowId { WelcomePage, Instruction, Quorvex, About };

// One slot per window, holding nothing or that window's one live instance.
// Every window is addressed through its slot; none is ever made twice.
class WindowRegistry {
public:
    using Factory = std::function<Form *()>;

    WindowRegistry() = default;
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
    // Ends the program: every window goes, no timer ticks again.
    void end();

    Form *instance(WindowId id) const;
    template <class T> T *instance(WindowId id) const { return static_cast<T *>(instance(id)); }
    bool anyVisible() const;

private:
    static constexpr size_t Count = 4;
    static size_t slot(WindowId id) { return static_cast<size_t>(id); }
    std::array<Factory, Count> factories_;
    std::array<QPointer<Form>, Count> slots_;
    std::function<void()> endAction_;
};
