#pragma once
// The splash window shown while the controller is being looked for.

#include <QIcon>
#include <QWidget>

namespace trellmar {

// The maker's logo, drawn rather than loaded, so it scales cleanly.
class LogoWidget : public QWidget {
    Q_OBJECT
public:
    explicit LogoWidget(QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};

// The logo as the windows' icon.
QIcon logoIcon();

// Adds the logo and the maker's three labels to a panel, starting at the given twips.
void addMakerLabels(QWidget *panel, int left, int top);

class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);
};

} // namespace trellmar
