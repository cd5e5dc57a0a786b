#pragma once

#include "app/Form.h"

// Who made and tested the game, where to reach the author, and the terms
// on which the game may be passed on.  Built afresh at every opening.
class frmAbout : public Form {
    Q_OBJECT
public:
    static const QString Disclaimer;

    explicit frmAbout(Services &services);

    void Form_Load() override;
    void cmdOK_Click();

protected:
    void closeBox() override;
};
