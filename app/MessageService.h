#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QWidget;
class WindowKeeper;

// Every message box of the program: modal, one text, OK only, no icon,
// "QuorvexPro" as caption.  It returns when the player has closed it.
//
// A box runs a nested event loop.  While it is open, and until that loop has
// returned, input meant for any other window is dropped, so that a click or a
// key that arrives in the gap after the box closes cannot run a second
// handler underneath the first one, nor open a box over the box.
class MessageService : public QObject {
    Q_OBJECT
public:
    static const QString Caption;
    ~MessageService() override;

    // `description` is for screen readers only: the box's accessible
    // description is `text` and then `description`; the box shows `text`
    // alone.
    void show(QWidget *owner, const QString &text, const QString &description = {});
    bool isOpen() const { return open_; }
    // The open box's `description`; empty when none is open.
    QString description() const { return description_; }

    // Whether an open box keeps input from `widget`: true while any box of
    // the program is open, until its loop has returned, for every widget but
    // the box's own.  A box is modal to the whole program, so this is asked
    // of the program, not of one service.
    static bool holdsInputFrom(const QWidget *widget);

    // Runs `action` at once, or, while a box is open, as soon as its loop has
    // returned to the handler that opened it.
    void afterClose(std::function<void()> action);

    // Where a WindowKeeper hides windows and shows them again, a box it
    // showed again is still waiting for its answer: its loop runs again.
    // Nothing else brings a box back; once its loop has ended for any other
    // reason (the program asked to end, say) the box goes.
    void followKeeper(const WindowKeeper &keeper);

    // Tests answer the boxes themselves: while an answerer is set, it gets
    // each text in place of a box on the screen.
    void setAnswerer(std::function<void(const QString &)> answerer) { answerer_ = std::move(answerer); }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    void present(QWidget *owner, const QString &text);
    void shownAgain(QWidget *window);

    std::function<void(const QString &)> answerer_;
    bool open_ = false;
    QString description_;
    QWidget *box_ = nullptr;
    bool boxShownAgain_ = false;
    bool followsKeeper_ = false;
    static MessageService *openService_;
    std::vector<std::function<void()>> afterClose_;
};
