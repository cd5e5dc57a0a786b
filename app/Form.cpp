/*
 * Sets up a fixed-size window from its design and passes its close box and keys on. The
 * constructor sets title and colours, then has FormBuilder fill controls_. Key presses go to those
 * controls first, and a close event is handed to closeBox.
 */
#include "Form.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "Resources.h"

Form::Form(Services &services, const WindowDesign &window, const DesignTable &controls)
    : QWidget(nullptr,
              (window.frame == FrameStyle::FixedDialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint
                  | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                  | (window.frame == FrameStyle::FixedSingle ? Qt::WindowMinimizeButtonHint : Qt::Widget)
                  | Qt::MSWindowsFixedSizeDialogHint),
      services_(services), design_(controls)
{
    // Title and background come before the build, which names the window by its title in fatal
    // messages and fills labels that have no colour with their parent's background.
    setWindowTitle(window.caption);
    if (!window.accessibleDescription.isEmpty())
        setAccessibleDescription(window.accessibleDescription);
    setFixedSize(px(window.clientWidth), px(window.clientHeight));
    setGeometry(px(window.left), px(window.top), width(), height());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, window.background);
    setPalette(palette);
    setAutoFillBackground(true);
    if (!window.icon.isEmpty())
        setWindowIcon(Resources::icon(window.icon));
    controls_ = FormBuilder::build(this, design_);
}

void Form::closeEvent(QCloseEvent *event)
{
    event->ignore();
    closeBox();
}

void Form::keyPressEvent(QKeyEvent *event)
{
    if (!controls_.pressKey(*event))
        QWidget::keyPressEvent(event);
}
