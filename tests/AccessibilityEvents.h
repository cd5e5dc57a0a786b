#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

// What a screen reader is told while a test runs: each name change, with the
// name at that moment.  Qt sends accessibility events only while
// accessibility is active, which on the offscreen platform only a test can
// make it; a handler of the test's then takes them in place of a bridge.
class AccessibilityEvents {
public:
    struct NameChange {
        QPointer<QObject> object;
        QString name;
    };

    AccessibilityEvents()
    {
        changes().clear();
        previous_ = QAccessible::installUpdateHandler(&record);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~AccessibilityEvents()
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
    }

    // The names that `control` was given since the last look, in order.
    QStringList namesOf(const QWidget *control) const
    {
        QStringList names;
        for (const NameChange &change : changes())
            if (change.object == control)
                names << change.name;
        return names;
    }
    QList<NameChange> take() { return std::exchange(changes(), {}); }

private:
    static QList<NameChange> &changes()
    {
        static QList<NameChange> list;
        return list;
    }
    static void record(QAccessibleEvent *event)
    {
        if (event->type() != QAccessible::NameChanged)
            return;
        QString name = event->accessibleInterface()->text(QAccessible::Name);
        changes().push_back({event->object(), name});
    }
    QAccessible::UpdateHandler previous_ = nullptr;
};
