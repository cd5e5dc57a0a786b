#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

#include "Design.h"

class QKeyEvent;
class QTimer;
class QWidget;
class PictureButton;
class ImageControl;
class LabelControl;
class ShapeControl;
class QPushButton;
class QFrame;

// The controls of one built window, addressed by name and, for a control
// array, by index.  A name that is not there, or not of the kind asked for,
// is a fault in the program: it stops at once, naming the control.
class ControlSet {
public:
    bool contains(const QString &name, int index = -1) const { return controls_.contains({name, index}); }
    bool containsName(const QString &name) const;
    QWidget *widget(const QString &name, int index = -1) const;
    PictureButton *button(const QString &name, int index = -1) const;
    QPushButton *pushButton(const QString &name) const;
    ImageControl *image(const QString &name, int index = -1) const;
    LabelControl *label(const QString &name, int index = -1) const;
    ShapeControl *shape(const QString &name) const;
    QFrame *frame(const QString &name) const;
    QTimer *timer(const QString &name) const;

    // Connects the click of every element named `name`; the handler gets the
    // element's index (-1 for a single control).  Every click, however it
    // came, reaches the handler only through the gate (mayClick).
    void onClick(const QString &name, const std::function<void(int)> &handler) const;
    // A click that does not come from the mouse (a key): true when the
    // control is there and the gate lets the click through.
    bool click(const QString &name, int index = -1) const;

    // Keys that stand for clicks on these controls.
    void addKeys(const KeyTable &keys);
    // Acts on a key press that the window's controls did not take; true when
    // it is one of the window's keys (a repeat that does not click included).
    bool pressKey(const QKeyEvent &event) const;

private:
    friend class FormBuilder;
    template <class T> T *find(const QString &name, int index) const;
    bool clickWidget(QWidget *control) const;
    bool hasFocusOn(const QString &name) const;
    using Key = QPair<QString, int>;
    QHash<Key, QObject *> controls_;
    KeyTable keys_;
    QWidget *form_ = nullptr;
    QString window_;   // the caption, for the messages of a fault
};

// Turns a design table into widgets on `form`: positions and sizes from twips,
// pictures from the built-in resources, fonts through the bundled look-alikes,
// and the stacking of the design order: buttons, frames and picture boxes in
// front; among images, labels, shapes and lines the earlier one in front.
//
// Each table is checked once as it is built; a fault in it stops the program
// with the control's name.
class FormBuilder {
public:
    // A push button marked default is clicked by Return and Enter, one
    // marked cancel by Esc, wherever the focus is in the window.
    static ControlSet build(QWidget *form, const DesignTable &design);

    // The first fault of a design, or an empty text: a name and index used
    // twice, a container that is missing or comes after its controls, a
    // picture that is not built in, a picture control without a picture.
    static QString designFault(const DesignTable &design);
};
