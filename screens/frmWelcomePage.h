#pragma once

#include "app/Form.h"

// The window that opens at start: the title picture in its double yellow
// frame and three picture buttons into the game, to the rules, or out.
class frmWelcomePage : public Form {
    Q_OBJECT
public:
    explicit frmWelcomePage(Services &services);

    void cmdEnter_Click();
    void cmdInstructions_Click();
    void cmdExit_Click();

protected:
    void closeBox() override;
};
