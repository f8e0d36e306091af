#include "ui/frm_parameters.h"

#include "kit/widget_kit.h"
#include "params/parameter_codec.h"
#include "params/parameter_compare.h"
#include "params/parameter_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <algorithm>

namespace trellmar {

namespace {

QLabel *label(QWidget *parent, const QString &name, const QString &caption, int l, int t, int w, int h)
{
    return control<QLabel>(parent, name, l, t, w, h, caption);
}

QLineEdit *textBox(QWidget *parent, const QString &name, int l, int t, int w, int h)
{
    return control<QLineEdit>(parent, name, l, t, w, h);
}

QGroupBox *frame(QWidget *parent, const QString &name, const QString &caption, int l, int t, int w, int h)
{
    return control<QGroupBox>(parent, name, l, t, w, h, caption);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, int l, int t, int w, int h)
{
    auto *b = control<QPushButton>(parent, name, l, t, w, h, caption);
    b->setAutoDefault(false); // Enter in a box must not press a button
    return b;
}

const QStringList FailModes = {QStringLiteral("Stay Put"), QStringLiteral("Up Valve ON"),
                               QStringLiteral("Down Valve ON")};

const QString SettingsTitle = QStringLiteral("Settings");
const QString CompareTitle = QStringLiteral("Compare with File");

// The width a control has for its caption: its text area, less what a control placed over
// its right end hides (the designed layout lets a text box overlap a long label).
int captionRoom(const QWidget *w)
{
    int room = w->contentsRect().width();
    if (const auto *radio = qobject_cast<const QRadioButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.text = radio->text();
        room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio).width();
    } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        // The style draws the text a pixel in from either side of the field.
        room = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width() - 2;
    }
    const QWidget *parent = w->parentWidget();
    bool above = false; // siblings created later are drawn over this one
    for (const QObject *o : parent->children()) {
        if (o == w) {
            above = true;
            continue;
        }
        const auto *sibling = qobject_cast<const QWidget *>(o);
        if (above && sibling && sibling->geometry().intersects(w->geometry()) && sibling->x() > w->x())
            room = std::min(room, sibling->x() - w->x());
    }
    return room;
}

// The texts a control shows: a combo box shows any of its entries.
QStringList captionTexts(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return {label->text()};
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return {button->text()};
    if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    return {};
}

// The differences as a table of key, file and controller: as lines in a message box, long
// values wrap and the two sides run together.
QString comparisonTable(const ParameterComparison &c)
{
    if (c.identity.empty() && c.values.empty())
        return ValuesHeading(c);
    // A value is kept on one line: "Level Transmitter (0)" broken in two reads as two values.
    auto cell = [](const QString &v) { return v.toHtmlEscaped().replace(QLatin1Char(' '), QLatin1String("&nbsp;")); };
    auto table = [&cell](const std::vector<KeyDifference> &ds) {
        QString t = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"4\"><tr><th align=\"left\">Key</th>"
                                   "<th align=\"left\">File</th><th align=\"left\">Controller</th></tr>");
        for (const KeyDifference &d : ds)
            t += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                     .arg(cell(d.key), cell(d.fileShown), cell(d.controllerShown));
        return t + QStringLiteral("</table>");
    };
    QString html;
    if (!c.identity.empty())
        html += QStringLiteral("<p>%1</p>").arg(IdentityHeading(c).toHtmlEscaped()) + table(c.identity);
    html += QStringLiteral("<p>%1</p>").arg(ValuesHeading(c).toHtmlEscaped());
    if (!c.values.empty())
        html += table(c.values);
    return html;
}

bool captionFits(const QWidget *w, const QFont &font)
{
    const QFontMetrics metrics(font);
    const QStringList texts = captionTexts(w);
    const int room = captionRoom(w);
    return std::all_of(texts.begin(), texts.end(), [&](const QString &t) { return metrics.horizontalAdvance(t) <= room; });
}

} // namespace

frmParameters::frmParameters(Dialogs &d, QWidget *parent)
    : QDialog(parent), dialogs(d), cdia(d)
{
    setObjectName(QStringLiteral("frmParameters"));
    setWindowTitle(QStringLiteral("Parameter List"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(twips(7530), twips(5430));

    Frame1 = frame(this, QStringLiteral("Frame1"), QStringLiteral("Settings"), 240, 120, 6975, 4695);
    auto idx = [](const char *base, int i) { return QStringLiteral("%1_%2").arg(QLatin1String(base)).arg(i); };

    struct Placed {
        int ll, lt, lw, tl;
    };
    // Captioned by the fields' names, as the record and the comparison name them.
    const Placed upper[7] = {{240, 360, 1575, 1920},  {240, 720, 1575, 1920},  {3720, 360, 1575, 5160},
                             {3720, 720, 1575, 5160}, {240, 1320, 1575, 1920}, {240, 1680, 1575, 1920},
                             {3720, 1320, 1575, 5160}};
    for (int i = 0; i < 7; ++i) {
        const Placed &p = upper[i];
        Label1[i] = label(Frame1, idx("Label1", i), parameterName(paraField(i)) + u':', p.ll, p.lt, p.lw, 255);
        txtPara[i] = textBox(Frame1, idx("txtPara", i), p.tl, p.lt, 1335, 285);
    }

    // In the free place of the right column, under Pulse Delay and level with Alarm Hysteresis:
    // the row of buttons below has no room left for a sixth.
    cmdCompare = button(Frame1, QStringLiteral("cmdCompare"), QStringLiteral("Compare with File\u2026"), 3720, 1635,
                        2775, 375);
    cmdCompare->setToolTip(QStringLiteral("Shows how a parameter file differs from the controller's parameters as "
                                          "read when this window opened. Nothing is written."));

    Frame3 = frame(Frame1, QStringLiteral("Frame3"), QStringLiteral("Level Switch Option"), 120, 2040, 2655, 975);
    optLS = control<QRadioButton>(Frame3, QStringLiteral("optLS"), 240, 360, 1935, 195, QStringLiteral("Level Switch"));
    optLT = control<QRadioButton>(Frame3, QStringLiteral("optLT"), 240, 600, 1695, 255, QStringLiteral("Level Transmitter"));
    optLT->setChecked(true);

    Frame4 = frame(Frame1, QStringLiteral("Frame4"), QStringLiteral("Pressure Parameters"), 3120, 2040, 3375, 2055);
    Label2 = label(Frame4, QStringLiteral("Label2"), QStringLiteral("Pressure @4mA:"), 120, 240, 1335, 255);
    Label3 = label(Frame4, QStringLiteral("Label3"), QStringLiteral("Pressure @20mA:"), 120, 600, 1335, 255);
    Label4 = label(Frame4, QStringLiteral("Label4"), QStringLiteral("Pressure Low :"), 120, 960, 1095, 255);
    Label5 = label(Frame4, QStringLiteral("Label5"), QStringLiteral("Pressure Pump ON:"), 120, 1320, 1575, 255);
    Label6 = label(Frame4, QStringLiteral("Label6"), QStringLiteral("Pressure Pump OFF:"), 120, 1680, 1815, 255);
    for (int i = 7; i < ParaCount; ++i)
        txtPara[i] = textBox(Frame4, idx("txtPara", i), 1800, 240 + 360 * (i - 7), 1335, 285);

    Frame2 = frame(Frame1, QStringLiteral("Frame2"), QStringLiteral("Fail Conditions"), 120, 3120, 2655, 1455);
    Label1[8] = label(Frame2, idx("Label1", 8), QStringLiteral("SP Fail:"), 240, 480, 615, 255);
    cmbSPFail = control<QComboBox>(Frame2, QStringLiteral("cmbSPFail"), 960, 480, 1455, 315);
    Label1[9] = label(Frame2, idx("Label1", 9), QStringLiteral("PV Fail:"), 240, 840, 735, 255);
    cmbPVFail = control<QComboBox>(Frame2, QStringLiteral("cmbPVFail"), 960, 840, 1455, 315);

    Label1[7] = label(Frame1, idx("Label1", 7), QStringLiteral("Password:"), 3480, 4200, 855, 255);
    txtPassWord = textBox(Frame1, QStringLiteral("txtPassWord"), 4440, 4200, 975, 285);
    // Typing stops at four characters; a longer password read from elsewhere still shows
    // whole, so Modify can refuse it instead of quietly cutting it.
    txtPassWord->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,4}")), txtPassWord));
    // Someone looking over the shoulder, or a file passed around, should not learn the code.
    txtPassWord->setEchoMode(QLineEdit::Password);
    chkShowCode = control<QCheckBox>(Frame1, QStringLiteral("chkShowCode"), 5520, 4215, 1095, 255, QStringLiteral("Show"));
    chkShowCode->setToolTip(QStringLiteral("Shows the access code; Save then writes it in clear instead of ****."));

    cmdUpdate = button(this, QStringLiteral("cmdUpdate"), QStringLiteral("Upload"), 240, 4920, 1095, 375);
    cmdLoad = button(this, QStringLiteral("cmdLoad"), QStringLiteral("Load"), 1395, 4920, 1095, 375);
    cmdSave = button(this, QStringLiteral("cmdSave"), QStringLiteral("Save"), 2550, 4920, 1095, 375);
    cmdRestore = button(this, QStringLiteral("cmdRestore"), QStringLiteral("Restore Previous"), 3705, 4920, 1455, 375);
    cmdRestore->setToolTip(QStringLiteral("Writes back the values this unit held before the last write to it."));
    cmdModify = button(this, QStringLiteral("cmdModify"), QStringLiteral("Modify"), 5220, 4920, 1035, 375);
    cmdCancel = button(this, QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), 6315, 4920, 1035, 375);
    // Below the buttons, on a row the window grows by only while it is shown.
    lblOtherUnit = label(this, QStringLiteral("lblOtherUnit"), QString(), 240, 5400, 7050, 450);
    lblOtherUnit->setWordWrap(true);
    {
        QPalette pal = lblOtherUnit->palette();
        pal.setColor(QPalette::WindowText, QColor(192, 0, 0));
        lblOtherUnit->setPalette(pal);
    }
    lblOtherUnit->hide();
    cmdUpdate->setEnabled(false);
    cmdSave->setToolTip(QStringLiteral("Saves the values the window shows, with this controller's identity and "
                                       "calibration, to a parameter file."));

    connect(cmdModify, &QPushButton::clicked, this, &frmParameters::cmdModify_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmParameters::cmdCancel_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmParameters::cmdSave_Click);
    connect(cmdLoad, &QPushButton::clicked, this, &frmParameters::cmdLoad_Click);
    connect(cmdUpdate, &QPushButton::clicked, this, &frmParameters::cmdUpdate_Click);
    connect(cmdCompare, &QPushButton::clicked, this, &frmParameters::cmdCompare_Click);
    connect(cmdRestore, &QPushButton::clicked, this, &frmParameters::cmdRestore_Click);
    connect(chkShowCode, &QCheckBox::toggled, this, [this](bool on) {
        txtPassWord->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });

    cmbSPFail->addItems(FailModes);
    cmbPVFail->addItems(FailModes);
    fitCaptions();
}

void frmParameters::fitCaptions()
{
    std::vector<QWidget *> captioned(Label1.begin(), Label1.end());
    captioned.insert(captioned.end(), {Label2, Label3, Label4, Label5, Label6, optLS, optLT, cmbSPFail, cmbPVFail});

    // One size for every caption, the largest at which all of them read whole, so the window
    // keeps one look; below the floor a caption that still does not fit keeps its tooltip.
    const QFont base = font();
    const bool points = base.pointSizeF() > 0;
    const double start = points ? base.pointSizeF() : base.pixelSize();
    const double floor = points ? 6.0 : 8.0;
    const double step = points ? 0.5 : 1.0;
    auto sized = [&](double size) {
        QFont f = base;
        if (points)
            f.setPointSizeF(size);
        else
            f.setPixelSize(int(size));
        return f;
    };
    double size = start;
    auto allFit = [&](double s) {
        const QFont f = sized(s);
        return std::all_of(captioned.begin(), captioned.end(), [&](const QWidget *w) { return captionFits(w, f); });
    };
    while (size - step >= floor && !allFit(size))
        size -= step;
    if (size == start)
        return;
    const QFont f = sized(size);
    for (QWidget *w : captioned) {
        w->setFont(f);
        if (!captionFits(w, f))
            w->setToolTip(captionTexts(w).join(QLatin1Char('\n')));
    }
}

bool frmParameters::setFailMode(QComboBox *box, long long code)
{
    if (code < 0 || code > 255)
        return false;
    while (box->count() > FailModes.size())
        box->removeItem(box->count() - 1);
    if (code < FailModes.size()) {
        box->setCurrentIndex(int(code));
    } else {
        box->addItem(QString::number(code), int(code));
        box->setCurrentIndex(box->count() - 1);
    }
    return true;
}

uint8_t frmParameters::failMode(const QComboBox *box)
{
    const int i = box->currentIndex();
    if (i >= 0 && i < FailModes.size())
        return uint8_t(i);
    return uint8_t(box->currentData().toInt());
}

std::array<QString, ParaCount> frmParameters::labelCaptions() const
{
    std::array<QString, ParaCount> t;
    for (int i = 0; i < 7; ++i)
        t[i] = Label1[i]->text();
    const QLabel *pressure[] = {Label2, Label3, Label4, Label5, Label6};
    for (int i = 7; i < ParaCount; ++i)
        t[i] = pressure[i - 7]->text();
    return t;
}

void frmParameters::unitChanged(const Identity &now)
{
    const bool other = now.SerialNo != m_unit.SerialNo || now.ModelNo != m_unit.ModelNo;
    lblOtherUnit->setText(other ? QStringLiteral("Read from unit %1; unit %2 is connected now. Close and open "
                                                 "Parameters again to read it.")
                                      .arg(m_unit.SerialNo, now.SerialNo)
                                : QString());
    lblOtherUnit->setVisible(other);
    setFixedSize(twips(7530), twips(other ? 5430 + 480 : 5430));
    if (other) {
        cmdModify->setEnabled(false);
        cmdUpdate->setEnabled(false);
    }
}

void frmParameters::Form_Load(const Identity &unit, const ParameterSet *read, const ParameterSet *previous)
{
    const bool parametersRead = read != nullptr;
    lblOtherUnit->hide();
    setFixedSize(twips(7530), twips(5430));
    m_unit = unit;
    m_read = read ? *read : ParameterSet{};
    m_previous = read && previous ? std::optional(*previous) : std::nullopt;
    m_wanted.reset();
    chkShowCode->setChecked(false);
    cmdRestore->setEnabled(m_previous.has_value());
    // Design-time states come back on every opening.
    optLT->setChecked(true);
    cmdUpdate->setEnabled(false);
    cdia.FileName.clear();
    ParametersRead = parametersRead;
    cmdModify->setEnabled(parametersRead);
    // Save writes the shown values over the controller's calibration, and Compare holds a file
    // against the controller's set: without the set neither has anything to go on.
    cmdSave->setEnabled(parametersRead);
    cmdCompare->setEnabled(parametersRead);

    const ParameterSet &p = m_read;
    cmbSPFail->clear();
    cmbSPFail->addItems(FailModes);
    cmbPVFail->clear();
    cmbPVFail->addItems(FailModes);
    ParaMin = ParaMinLimits;
    ParaMax = ParaMaxLimits;

    if (!parametersRead) {
        // Whatever the set holds is not this controller's: show nothing until a file is loaded.
        for (QLineEdit *box : txtPara)
            box->clear();
        cmbSPFail->setCurrentIndex(-1);
        cmbPVFail->setCurrentIndex(-1);
        txtPassWord->clear();
        return;
    }

    const auto texts = ParaTexts(p);
    for (int i = 0; i <= 6; ++i)
        txtPara[i]->setText(texts[i]);
    setFailMode(cmbSPFail, p.SPFail);
    setFailMode(cmbPVFail, p.PVFail);
    txtPassWord->setText(PasswordText(p));
    if (p.LevelSwOpt == 1)
        optLS->setChecked(true);
    for (int i = 7; i < ParaCount; ++i)
        txtPara[i]->setText(texts[i]);
}

void frmParameters::cmdModify_Click()
{
    std::array<QString, ParaCount> texts;
    for (int i = 0; i < ParaCount; ++i)
        texts[i] = txtPara[i]->text();
    const EntryCheck check = CheckEntries(texts, txtPassWord->text(), labelCaptions(), ParaMin, ParaMax);

    // Each box is rewritten before its own message, as the technician sees them in turn.
    auto show = [&](int entry) {
        for (const EntryMessage &msg : check.messages)
            if (msg.entry == entry)
                dialogs.message(this, msg.text, msg.title, MsgIcon::Exclamation);
    };
    for (int i = 0; i < ParaCount; ++i) {
        txtPara[i]->setText(check.rewritten[i]);
        if (check.value[i])
            ParaValue[i] = *check.value[i];
        show(i);
    }
    show(-1);
    if (!check.ok())
        return;

    ParameterSet set = m_read;
    CommitEntries(set, ParaValue, check.pswd, failMode(cmbSPFail), failMode(cmbPVFail), optLS->isChecked());
    if (!confirmChanges(set, QStringLiteral("Modify")))
        return;
    m_wanted = Wanted{set, ParameterExchange::Kind::Modify};
    accept();
}

QString frmParameters::fieldName(const ParameterField &f) const
{
    if (f.para >= 0) {
        QString caption = labelCaptions()[size_t(f.para)];
        while (caption.endsWith(u':') || caption.endsWith(u' '))
            caption.chop(1);
        return caption;
    }
    if (f.byte == &ParameterSet::SPFail)
        return QStringLiteral("SP Fail");
    if (f.byte == &ParameterSet::PVFail)
        return QStringLiteral("PV Fail");
    if (f.kind == ParameterField::Kind::Password)
        return QStringLiteral("Password");
    if (f.word == &ParameterSet::LevelSwOpt)
        return QStringLiteral("Level Switch Option");
    // Calibration words have no box; their keys are what files and the command line call them.
    return QString::fromLatin1(f.key);
}

bool frmParameters::confirmChanges(const ParameterSet &set, const QString &action, const QString &preface)
{
    const std::vector<ValueChange> changes = SetChanges(m_read, set, chkShowCode->isChecked());
    if (changes.empty()) {
        dialogs.message(this, QStringLiteral("The controller holds these values already; nothing was written."),
                        SettingsTitle, MsgIcon::Information);
        return false;
    }
    QStringList lines;
    for (const ValueChange &c : changes)
        lines << QStringLiteral("%1: %2 \u2192 %3").arg(fieldName(*c.field), c.before, c.after);
    const QString head = changes.size() == 1 ? QStringLiteral("%1 writes 1 change to unit %2:")
                                             : QStringLiteral("%1 writes %3 changes to unit %2:");
    return dialogs.question(this,
                            (preface.isEmpty() ? QString() : preface + QStringLiteral("\n\n")) +
                                head.arg(action, m_unit.SerialNo).arg(changes.size()) + QStringLiteral("\n\n") +
                                lines.join(u'\n') + QStringLiteral("\n\nWrite them?"),
                            SettingsTitle);
}

void frmParameters::cmdRestore_Click()
{
    if (!m_previous || !confirmChanges(*m_previous, QStringLiteral("Restore Previous")))
        return;
    // The whole block, calibration included, as it stood: Upload's command carries all of it.
    m_wanted = Wanted{*m_previous, ParameterExchange::Kind::Upload};
    accept();
}

void frmParameters::cmdCancel_Click()
{
    reject();
}

void frmParameters::done(int result)
{
    Form_QueryUnload();
    QDialog::done(result);
}

void frmParameters::Form_QueryUnload()
{
    reader.release();
}

QString frmParameters::JsonGet(const QString &eKey, const QString &eJsonString, const QString &eDlim)
{
    return reader.JsonGet(eKey, eJsonString, eDlim);
}

std::optional<ParameterSet> frmParameters::shownSet()
{
    std::array<QString, ParaCount> texts;
    for (int i = 0; i < ParaCount; ++i)
        texts[i] = txtPara[i]->text();
    const EntryCheck check = CheckEntries(texts, txtPassWord->text(), labelCaptions(), ParaMin, ParaMax);
    for (int i = 0; i < ParaCount; ++i)
        txtPara[i]->setText(check.rewritten[i]);
    if (!check.ok()) {
        QStringList refused;
        for (const EntryMessage &msg : check.messages) {
            QString line = msg.text;
            if (msg.entry >= 0) {
                const int i = msg.entry;
                const bool tenths = paraField(i).tenths;
                auto limit = [tenths](int v) { return tenths ? format0_0(v / 10.0) : format0(v); };
                const QString typed = check.rewritten[i].isEmpty() ? QStringLiteral("(empty)") : check.rewritten[i];
                line = QStringLiteral("%1 %2 is not within %3 to %4").arg(msg.title, typed, limit(ParaMin[i]), limit(ParaMax[i]));
            }
            if (!refused.contains(line))
                refused << line;
        }
        dialogs.message(this, QStringLiteral("Nothing was saved: the window shows values the controller would not take.\n\n%1")
                                  .arg(refused.join(QLatin1Char('\n'))),
                        SettingsTitle, MsgIcon::Exclamation);
        return std::nullopt;
    }
    std::array<int16_t, ParaCount> values{};
    for (int i = 0; i < ParaCount; ++i)
        values[i] = *check.value[i];
    ParameterSet p = m_read;
    CommitEntries(p, values, check.pswd, failMode(cmbSPFail), failMode(cmbPVFail), optLS->isChecked());
    return p;
}

void frmParameters::cmdSave_Click()
{
    // What the technician sees is what goes into the file, edits included; the calibration,
    // which the window does not show, is the controller's as read.
    const std::optional<ParameterSet> shown = shownSet();
    if (!shown)
        return;
    const QByteArray text = ParameterFileText(m_unit.ModelNo, m_unit.SerialNo, m_unit.VersionNo, *shown,
                                              {!chkShowCode->isChecked(), Simulated});
    JsonText = QString::fromLatin1(text);
    if (!cdia.ShowSave(this))
        return;
    QString why;
    if (!WriteParameterFile(cdia.FileName, ParameterFileRecord(text), &why))
        dialogs.message(this, QStringLiteral("The parameter file could not be written:\n%1\n%2").arg(cdia.FileName, why),
                        SettingsTitle, MsgIcon::Exclamation);
}

std::optional<FileValues> frmParameters::readParameterFile(const QString &path, const QString &title, QString *objectText)
{
    QByteArray bytes;
    QString why;
    if (!ReadParameterFile(path, &bytes, &why)) {
        dialogs.message(this, QStringLiteral("The parameter file could not be read:\n%1\n%2").arg(path, why), title,
                        MsgIcon::Exclamation);
        return std::nullopt;
    }
    const std::optional<FileValues> values = ParameterFileValues(bytes, reader, &why, objectText);
    if (!values)
        dialogs.message(this, QStringLiteral("%1:\n%2").arg(why, path), title, MsgIcon::Exclamation);
    return values;
}

void frmParameters::cmdLoad_Click()
{
    if (!cdia.ShowOpen(this))
        return;
    // Any failure says what it was and leaves the window as it stood, Upload included.
    const QString path = cdia.FileName;
    auto refuse = [&](const QString &what) {
        dialogs.message(this, QStringLiteral("%1:\n%2").arg(what, path), SettingsTitle, MsgIcon::Exclamation);
    };
    QString text;
    const std::optional<FileValues> read = readParameterFile(path, SettingsTitle, &text);
    if (!read)
        return;
    const FileValues &values = *read;
    // Without the controller's own set, Upload writes the whole block: every key is needed.
    const QStringList missing = MissingKeys(values, ParametersRead ? LoadedFileValues : FileValueCount);
    if (!missing.isEmpty()) {
        refuse(QStringLiteral("The parameter file has no value for %1").arg(missing.join(QStringLiteral(", "))));
        return;
    }
    const FileDisplay shown = DisplayOfFile(values);
    for (auto [key, code] : {std::pair{"SPFail", shown.spFail}, std::pair{"PVFail", shown.pvFail}}) {
        if (code < 0 || code > 255) {
            refuse(QStringLiteral("The parameter file's value for %1 is not a fail mode").arg(QLatin1String(key)));
            return;
        }
    }

    JsonText = text;
    FileValue = values;
    for (int i = 0; i <= 6; ++i)
        txtPara[i]->setText(shown.para[i]);
    setFailMode(cmbSPFail, shown.spFail);
    setFailMode(cmbPVFail, shown.pvFail);
    // A file that hides the code puts the unit's own back in the box: Upload keeps it.
    if (shown.password != HiddenAccessCode)
        txtPassWord->setText(shown.password);
    else
        txtPassWord->setText(ParametersRead ? PasswordText(m_read) : QString());
    if (!ParametersRead) {
        // Upload will write these too, so the technician sees them.
        for (int i = 7; i < ParaCount; ++i)
            txtPara[i]->setText(shown.para[i]);
        (shown.levelSwitch ? optLS : optLT)->setChecked(true);
    }
    cmdUpdate->setEnabled(FileValue[fileValueIndex("ModelNo")] == m_unit.ModelNo);
}

void frmParameters::cmdCompare_Click()
{
    if (!ParametersRead || !cdia.ShowOpen(this))
        return;
    // Held against the set as read when the window opened, not against edits on screen: the
    // question is what the controller holds. The window itself is left as it stands.
    const std::optional<FileValues> values = readParameterFile(cdia.FileName, CompareTitle, nullptr);
    if (!values)
        return;
    const ParameterComparison c =
        CompareParameters(*values, m_unit, m_read);
    dialogs.message(this, comparisonTable(c), CompareTitle, MsgIcon::Information);
}

void frmParameters::cmdUpdate_Click()
{
    FileValues file = FileValue;
    QString &code = file[size_t(fileValueIndex("pswd"))];
    const bool hidden = !ParametersRead && code == HiddenAccessCode;
    // A whole block needs a code: one the file hides is the one typed in the box.
    if (hidden)
        code = txtPassWord->text();
    const UploadPlan plan = PlanUpload(file, m_unit.ModelNo, m_unit.SerialNo, ParametersRead ? &m_read : nullptr);
    if (!plan.set) {
        dialogs.message(this,
                        hidden && plan.badKey == QLatin1String("pswd")
                            ? QStringLiteral("The file hides the access code (****), and the controller's own could not "
                                             "be read: type the unit's four-digit code in the Password box, then Upload "
                                             "again. Nothing was sent.")
                               : QStringLiteral("The file's value for %1 cannot be written to the controller; nothing "
                                                "was sent.")
                                     .arg(plan.badKey),
                        SettingsTitle, MsgIcon::Exclamation);
        return;
    }
    // Input calibration belongs to one unit: another unit's file is written only when asked.
    // With the controller's set at hand the technician sees, in the same question, what changes.
    const QString otherUnit = plan.otherUnit ? plan.question() : QString();
    if (ParametersRead ? !confirmChanges(*plan.set, QStringLiteral("Upload"), otherUnit)
                       : plan.otherUnit && !dialogs.question(this, otherUnit, SettingsTitle))
        return;
    m_wanted = Wanted{*plan.set, ParameterExchange::Kind::Upload};
    accept();
}

} // namespace trellmar
