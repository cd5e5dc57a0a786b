#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

// The one gate that every click passes on its way to a handler, however it
// came: the mouse, a key, the focused-button fallback, a screen reader's
// press action or a button's delayed animated click.  It asks whether a
// player could click the control now: shown, in a shown window, enabled, and
// no message box holding the input.
bool mayClick(const QWidget *control);

// Qt tells screen readers of every name and description that is set, changed
// or not; these set only a change.
void setAccessibleNameIfChanged(QWidget *control, const QString &name);
void setAccessibleDescriptionIfChanged(QWidget *control, const QString &description);

// The control kinds that the windows' designs are made of.  Each keeps the
// behaviour the handlers rely on: hidden controls take no clicks, an image
// that does not stretch takes its new picture's size with its top left corner
// fixed, a shape redraws at a new height with its top edge fixed.

// A picture button: its picture centred on the face and clipped to it, on the
// face colour, greyed while disabled.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget *parent = nullptr);
    void setPicture(const QPixmap &picture);
    QPixmap picture() const { return picture_; }
    void setPressedPicture(const QPixmap &picture) { pressedPicture_ = picture; }
    void setFaceColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap picture_;
    QPixmap pressedPicture_;
};

// A picture at its own size, or stretched over the control; clickable.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget *parent = nullptr);
    void setStretch(bool stretch) { stretch_ = stretch; }
    void setBorder(bool border) { border_ = border; }
    void setPicture(const QPixmap &picture);
    QPixmap picture() const { return picture_; }

    // Whether a click does something; screen readers offer it as a button.
    void setClickable(bool clickable) { clickable_ = clickable; }
    bool isClickable() const { return clickable_; }
    // A click from a key or an accessibility action; it reaches the handler
    // only through the gate, as every click does.
    void click() { emit clicked(); }

    // While concealed, the accessibility tree shows the image at its design
    // size, whatever picture it holds, so that its size gives nothing away.
    void setConcealed(bool concealed) { concealed_ = concealed; }
    bool isConcealed() const { return concealed_; }
    QSize designSize() const { return designSize_; }
    void setDesignSize(QSize size) { designSize_ = size; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap picture_;
    bool stretch_ = false;
    bool border_ = false;
    bool pressed_ = false;
    bool clickable_ = false;
    bool concealed_ = false;
    QSize designSize_;
};

// A label's caption may hold CR LF line breaks.
class LabelControl : public QLabel {
    Q_OBJECT
public:
    explicit LabelControl(QWidget *parent = nullptr);
    void setCaption(const QString &caption);
    QString caption() const { return caption_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString caption_;
};

// A rectangle: a solid outline drawn inside its bounds, filled or see-through.
class ShapeControl : public QWidget {
    Q_OBJECT
public:
    explicit ShapeControl(QWidget *parent = nullptr);
    void setOutline(const QColor &colour, int width);
    void setFill(const std::optional<QColor> &fill);
    // The new height redraws at once, so a slide shows each step.
    void setHeightTwips(int twips);
    int heightTwips() const { return heightTwips_; }

signals:
    void heightChanged(int twips);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor outline_ = Qt::black;
    int outlineWidth_ = 1;
    std::optional<QColor> fill_;
    int heightTwips_ = 0;
};

// A straight horizontal or vertical line of a given width.
class LineControl : public QWidget {
    Q_OBJECT
public:
    explicit LineControl(QWidget *parent = nullptr);
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor colour_ = Qt::black;
};

// News for screen readers, which a sighted player reads off the board: it
// shows nothing.  Where Qt can send an announcement (Qt 6.8 on), each piece
// of news is one, sent from the control's window, which a screen reader
// speaks wherever the focus is and forgets.  An older Qt has no announcement
// event, and sends a changed name or description to AT-SPI without its text,
// so a screen reader cannot speak those: there each piece of news appears as
// a notification instead, which then stays in the window for a screen
// reader's review until the next.
class NewsControl : public QWidget {
    Q_OBJECT
public:
    explicit NewsControl(QWidget *parent = nullptr);
    void tell(const QString &news);
};

// A picture at its own size inside a sunken border.
class PictureBoxControl : public QFrame {
    Q_OBJECT
public:
    explicit PictureBoxControl(QWidget *parent = nullptr);
    void setPicture(const QPixmap &picture);
    QPixmap picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap picture_;
};

// A frame that holds other controls: its background colour inside a sunken
// one-pixel box.  Screen readers are told it is a group: Qt offers a plain
// QFrame as a border, which AT-SPI calls a "frame", the role of a top-level
// window; Orca then takes the focus inside it for focus in a window that is
// not active, and says nothing.
class FrameControl : public QFrame {
    Q_OBJECT
public:
    explicit FrameControl(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// Makes the controls above known to screen readers: an image that answers a
// click is offered as a button with a press action, a frame as a group, and a
// window made as a dialog as a dialog.  Once per program.
void installAccessibleControls();
