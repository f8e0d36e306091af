/*
 * Builds the commissioning record dialog at fixed positions, one row per field: a caption, a line
 * edit and, for the three record files, a Browse button that fills the box from the open-file
 * dialog. The tag, site and technician are read from QSettings once, when the dialog is built.
 * They are written back, trimmed, only when Write Record is clicked, which then accepts. Cancel
 * rejects and stores nothing. The boxes are public, so the caller reads them after acceptance.
 */
#include "ui/frm_record.h"

#include "core/settings_keys.h"
#include "kit/widget_kit.h"
#include "report/limits.h"

#include <QLabel>
#include <QSettings>

namespace trellmar {

namespace {

const QString Title = QStringLiteral("Commissioning Record");

// Each button has autoDefault off, so Enter presses only the button made default (Write Record)
// and not whichever button has focus.
QPushButton *button(QWidget *parent, const QString &name, const QString &caption, int l, int t, int w, int h)
{
    auto *b = control<QPushButton>(parent, name, l, t, w, h, caption);
    b->setAutoDefault(false);
    return b;
}

} // namespace

frmRecord::frmRecord(Dialogs &d, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::CustomizeWindowHint),
      dialogs(d)
{
    setObjectName(QStringLiteral("frmRecord"));
    setWindowTitle(Title);
    setFixedSize(twips(7680), twips(4320));

    // In the units the control helper takes. A row without Browse is widened by the button's width
    // plus the 120 gap, so it ends where the button would: 2160 + 4080 + 1095 + 120 = 7455 = 6360
    // + 1095.
    const int labelW = 1935, boxL = 2160, boxW = 4080, browseL = 6360, browseW = 1095, rowH = 285;
    int top = 240;
    // Places one row at the running top and moves top down by 420. It returns the box and its
    // Browse button, which is null for a row without one, so plain rows keep only .first.
    auto row = [&](const QString &name, const QString &caption, bool browse) {
        control<QLabel>(this, QStringLiteral("lbl") + name, 240, top, labelW, rowH, caption);
        auto *box = control<QLineEdit>(this, QStringLiteral("txt") + name, boxL, top, browse ? boxW : boxW + browseW + 120, rowH);
        QPushButton *b = browse ? button(this, QStringLiteral("cmd") + name, QStringLiteral("Browse\u2026"), browseL, top,
                                         browseW, rowH)
                                : nullptr;
        top += 420;
        return std::pair{box, b};
    };
    txtTag = row(QStringLiteral("Tag"), QStringLiteral("Tag:"), false).first;
    txtSite = row(QStringLiteral("Site"), QStringLiteral("Site:"), false).first;
    txtTechnician = row(QStringLiteral("Technician"), QStringLiteral("Technician:"), false).first;
    // An extra 120 separates the three people fields from the file fields below them.
    top += 120;
    std::tie(txtStepTest, cmdStepTest) = row(QStringLiteral("StepTest"), QStringLiteral("Step test record:"), true);
    std::tie(txtSignature, cmdSignature) = row(QStringLiteral("Signature"), QStringLiteral("Signature record:"), true);
    std::tie(txtAsFound, cmdAsFound) = row(QStringLiteral("AsFound"), QStringLiteral("Parameters as found:"), true);
    txtLimits = row(QStringLiteral("Limits"), QStringLiteral("Limits profile:"), false).first;
    // The limits box starts at the default profile's name, which its tooltip says stands for the
    // profile that ships.
    txtLimits->setText(QString::fromLatin1(limits::DefaultName));
    txtStepTest->setPlaceholderText(QStringLiteral("none: the record says it was not measured"));
    txtSignature->setPlaceholderText(QStringLiteral("none: the record says it was not measured"));
    txtAsFound->setPlaceholderText(QStringLiteral("a parameter file, or none"));
    txtLimits->setToolTip(QStringLiteral("\"default\" for the profile that ships, or a limits file"));

    // The two command buttons sit 120 below the last row, where top points after the row calls.
    cmdWrite = button(this, QStringLiteral("cmdWrite"), QStringLiteral("Write Record\u2026"), 4440, top + 120, 1695, 375);
    cmdCancel = button(this, QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), 6240, top + 120, 1215, 375);
    cmdWrite->setDefault(true);

    const QSettings s;
    txtTag->setText(s.value(QLatin1String(settings::RecordTag)).toString());
    txtSite->setText(s.value(QLatin1String(settings::RecordSite)).toString());
    txtTechnician->setText(s.value(QLatin1String(settings::RecordTechnician)).toString());

    connect(cmdStepTest, &QPushButton::clicked, this, [this] { browse(txtStepTest); });
    connect(cmdSignature, &QPushButton::clicked, this, [this] { browse(txtSignature); });
    connect(cmdAsFound, &QPushButton::clicked, this, [this] { browse(txtAsFound); });
    connect(cmdWrite, &QPushButton::clicked, this, &frmRecord::cmdWrite_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// An empty name leaves the field as it was, so a run without a file does not wipe a name already
// typed or chosen.
void frmRecord::offerRun(const QString &file, bool signature)
{
    if (!file.isEmpty())
        (signature ? txtSignature : txtStepTest)->setText(file);
}

// True disables the file box and its Browse and makes the placeholder say where the values come
// from; false brings back the file prompt. The box's text is kept either way.
void frmRecord::setAsFoundRead(bool read)
{
    txtAsFound->setEnabled(!read);
    cmdAsFound->setEnabled(!read);
    txtAsFound->setPlaceholderText(read ? QStringLiteral("as the program first read the unit")
                                        : QStringLiteral("a parameter file, or none"));
}

// A cancelled open dialog yields no value and leaves the field untouched.
void frmRecord::browse(QLineEdit *field)
{
    if (const std::optional<QString> file = dialogs.openFileName(this))
        field->setText(*file);
}

// Only this path stores the remembered fields. Values are trimmed before storing, but the boxes
// keep what was typed.
void frmRecord::cmdWrite_Click()
{
    QSettings s;
    s.setValue(QLatin1String(settings::RecordTag), txtTag->text().trimmed());
    s.setValue(QLatin1String(settings::RecordSite), txtSite->text().trimmed());
    s.setValue(QLatin1String(settings::RecordTechnician), txtTechnician->text().trimmed());
    accept();
}

} // namespace trellmar
