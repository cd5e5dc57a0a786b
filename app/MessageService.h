#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message box of the program: modal, one text, OK only, no icon,
// "QuorvexPro" as caption.  It returns when the player has closed it.
class MessageService {
public:
    static const QString Caption;

    void show(QWidget *owner, const QString &text);

    // Tests answer the boxes themselves: while an answerer is set, it gets
    // each text in place of a box on the screen.
    void setAnswerer(std::function<void(const QString &)> answerer) { answerer_ = std::move(answerer); }

private:
    std::function<void(const QString &)> answerer_;
};
