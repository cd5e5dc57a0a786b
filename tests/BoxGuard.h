#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

// The real message box open now, if any.
inline QMessageBox *openBox()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

// A test that looks at a real box from a timer answers it there, and checks
// what it saw once the box has returned.  Should the box not be answered
// (a check written in the timer returned first, or the box ignored the
// answer), this answers it after a few seconds, again and again, so that
// the test goes on to fail rather than wait for ever; `needed` tells it so.
class BoxGuard {
public:
    explicit BoxGuard(int afterMs = 5000)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QMessageBox *box = openBox()) {
                needed = true;
                box->buttons().first()->click();
            }
            timer_.start(100);
        });
        timer_.start(afterMs);
    }
    bool needed = false;

private:
    QTimer timer_;
};
