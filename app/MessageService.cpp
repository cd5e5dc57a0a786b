#include "MessageService.h"

#include <QMessageBox>

#include "Identity.h"

const QString MessageService::Caption = Identity::ApplicationTitle;

void MessageService::show(QWidget *owner, const QString &text)
{
    if (answerer_) {
        answerer_(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, Caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
