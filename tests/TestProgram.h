#pragma once

#include <QApplication>
#include <QImage>
#include <QStringList>
#include <QTest>

#include "ScriptedRandom.h"
#include "app/Controls.h"
#include "app/Program.h"
#include "app/Resources.h"
#include "game/frmQuorvex.h"

// The whole program as a player starts it, with the codes, the message boxes
// and the end of the program in the test's hands.
class TestProgram {
public:
    TestProgram()
    {
        static const bool fontsLoaded = (Resources::loadFonts(), true);
        Q_UNUSED(fontsLoaded);
        program.messages.setAnswerer([this](const QString &text) {
            messages << text;
            if (onMessage)
                onMessage(text);
        });
        program.windows.setEndAction([this] { ended = true; });
    }

    ~TestProgram()
    {
        for (WindowId id : {WindowId::WelcomePage, WindowId::Instruction, WindowId::Quorvex, WindowId::About})
            program.windows.unload(id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Form *window(WindowId id) const { return program.windows.instance(id); }
    frmQuorvex *game() const { return program.windows.instance<frmQuorvex>(WindowId::Quorvex); }

    // Opens one window after the start, the credits by way of the game window.
    Form *open(WindowId id)
    {
        program.start();
        if (id != WindowId::WelcomePage)
            program.windows.show(id == WindowId::About ? WindowId::Quorvex : id);
        if (id == WindowId::About)
            program.windows.show(WindowId::About);
        return window(id);
    }

    // Opens the game window the way a player does: from the welcome window.
    // The tests start many games, so the cover slides down at once (its 601
    // steps stay); the test of the slide's timing sets it back.
    frmQuorvex *enterGame()
    {
        program.start();
        window(WindowId::WelcomePage)->controls().button("cmdEnter")->click();
        game()->setCoverSlideTime(std::chrono::milliseconds(0));
        return game();
    }

    ScriptedRandom random;
    Program program{random};
    QStringList messages;
    std::function<void(const QString &)> onMessage;
    bool ended = false;
};

// A real mouse click on whatever the player sees at `pos` in `form`.
inline QWidget *clickAt(QWidget *form, QPoint pos)
{
    QWidget *target = form->childAt(pos);
    if (!target)
        target = form;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(form, pos));
    return target;
}

// A player's click on a control: at its centre, through its window, so that a
// hidden control, or one that another lies over, is not reached.
inline QWidget *clickOn(QWidget *control)
{
    QWidget *form = control->window();
    return clickAt(form, control->mapTo(form, control->rect().center()));
}

inline QImage rendered(QWidget *form)
{
    return form->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
