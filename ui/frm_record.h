#pragma once
// The commissioning record's dialog: the tag, the site and the technician (remembered between
// runs), the record files of the step test and the signature, a parameter file as found when
// the program has not read the unit before, and the limits profile. Nothing is read or written
// here: the main window's handler makes the record from what the dialog holds when accepted.

#include "kit/dialogs.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace trellmar {

class frmRecord : public QDialog {
    Q_OBJECT
public:
    explicit frmRecord(Dialogs &dialogs, QWidget *parent = nullptr);

    // Offers the last run's record file in its field, the step test's or the signature's.
    void offerRun(const QString &file, bool signature);
    // Whether the parameters as found come from the program's own first reading, which then
    // leaves the file field aside.
    void setAsFoundRead(bool read);

    QLineEdit *txtTag, *txtSite, *txtTechnician;
    QLineEdit *txtStepTest, *txtSignature, *txtAsFound, *txtLimits;
    QPushButton *cmdStepTest, *cmdSignature, *cmdAsFound, *cmdWrite, *cmdCancel;

public Q_SLOTS:
    void cmdWrite_Click();

private:
    void browse(QLineEdit *field);
    Dialogs &dialogs;
};

} // namespace trellmar
