// The Parameters window driven directly: load, Modify's checks and messages, Cancel, and the
// Save, Load and Upload buttons on real files.
#include "ui/frm_parameters.h"
#include "params/parameter_codec.h"
#include "support/files.h"
#include "support/scripted_dialogs.h"

#include "kit/widget_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>

using namespace trellmar;
using trellmar::test::readBytes;
using trellmar::test::writeBytes;
using trellmar::test::ScriptedDialogs;

namespace {

// Drives the Parameters window (frmParameters) directly under Qt Test and checks its layout, how a
// read set is shown, Modify's checks and messages, Cancel, and the Save, Load, Upload and Compare
// with File buttons on real files in a temporary folder. Every test builds a Fixture, which opens
// the window on this function's values through Form_Load and counts how often the dialog finishes.
// The window's message boxes and file choosers go through a ScriptedDialogs object: answers are
// queued on it and expected texts declared with expect before the click that asks for them, and
// the messages shown are recorded for checking afterwards. What the window hands over to be
// written is read through wanted(), which only Modify and Upload fill in these tests. The control
// settings hold tenths, so CoarseControlUp 35 shows as "3.5".
ParameterSet controllerSet()
{
    ParameterSet p;
    p.SPZero = 812;
    p.SPSpan = 4010;
    p.LVSpan = 4000;
    p.CoarseControlUp = 35;
    p.CoarseControlDn = 30;
    p.FineControlUp = 5;
    p.FineControlDn = 4;
    p.OilLevelAlarm = 200;
    p.AlarmHysteresis = 50;
    p.PulseDelay = 40;
    p.SPFail = 1;
    p.PVFail = 2;
    p.pswd = {0, 4, 0, 9};
    p.CoutZero = 3300;
    p.Cout75 = 13200;
    p.PRSpan = 3999;
    p.LevelSwOpt = 1;
    p.PressureValueLow = 0;
    p.PressureValueHigh = 160;
    p.PressureLow = 10;
    p.PressurePumpOn = 60;
    p.PressurePumpOff = 120;
    return p;
}

// Collects the texts of the window's txtPara boxes in index order, so a whole screen of values
// compares as one list; going by the titles the tests expect, index 0 is Coarse Control Up, 6
// Pulse Delay, 8 Pressure @20mA, 9 Pressure Low and 11 Pressure Pump OFF.
QStringList boxes(const frmParameters &w)
{
    QStringList t;
    for (auto *box : w.txtPara)
        t << box->text();
    return t;
}

// Writes the bytes exactly as given, with no record wrapper added, so tests can build broken or
// unquoted files. A failed QVERIFY returns only from this helper; the calling test records the
// failure and goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One opened window per test, with its own temporary folder. dialogs is declared before w, so it
// is built before the window that is given it and is destroyed after it.
struct Fixture {
    ScriptedDialogs dialogs;
    std::unique_ptr<frmParameters> w;
    QTemporaryDir dir;
    // Counts each finished signal; accepting after Modify or Upload, Cancel and the close box each
    // add one in the tests below.
    int closes = 0;
    // The unit the window is opened for: its model number is "EH40-1200" and its serial "A107", as
    // the saved files and the Modify and Upload messages show.
    Identity unit{QStringLiteral("V213"), QStringLiteral("EH40-1200"), QStringLiteral("A107")};
    // Form_Load is given this member's address, so a test changes read and calls reload to open
    // the window on a different set.
    ParameterSet read = controllerSet(); // what the controller gave

    Fixture()
    {
        w = std::make_unique<frmParameters>(dialogs);
        // The lambda captures this, so it counts on the Fixture that made the window; w is
        // destroyed before the Fixture's other members.
        QObject::connect(w.get(), &QDialog::finished, [this] { ++closes; });
        reload();
    }
    // Opens the window again on the set read now.
    void reload() { w->Form_Load(unit, &read); }
    // What the window hands over to be written, or an empty set when it hands over nothing.
    ParameterSet wanted() const { return w->wanted() ? w->wanted()->set : ParameterSet{}; }
    // A path inside the temporary folder; the file itself is not created.
    QString path(const QString &name) const { return dir.filePath(name); }
    // The name is queued before the click because the click asks the open dialog for it; without a
    // queued answer there is nothing for the dialog to return.
    void load(const QString &file)
    {
        dialogs.openAnswers.enqueue(file);
        w->cmdLoad->click();
    }
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the test of the same
// name, which reads them with QFETCH.
class TestParamsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Checks the design-time title, size and captions, that boxes are found by object name and sit
    // in their frames, the masked access code and where Compare with File is placed.
    void layout()
    {
        Fixture f;
        QCOMPARE(f.w->windowTitle(), "Parameter List");
        QCOMPARE(f.w->size(), QSize(twips(7530), twips(5430)));
        QCOMPARE(f.w->Label1[7]->text(), "Password:");
        QCOMPARE(f.w->Label6->text(), "Pressure Pump OFF:");
        QCOMPARE(f.w->findChild<QLineEdit *>("txtPara_11"), f.w->txtPara[11]);
        QCOMPARE(f.w->txtPara[11]->parent(), f.w->Frame4);
        QCOMPARE(f.w->cmbSPFail->parent(), f.w->Frame2);
        QVERIFY(!f.w->cmbSPFail->isEditable());
        QCOMPARE(f.w->cmdUpdate->text(), "Upload");
        QCOMPARE(f.w->txtPassWord->geometry(), QRect(twips(4440), twips(4200), twips(975), twips(285)));
        // The access code is masked until the technician asks to see it.
        QCOMPARE(f.w->txtPassWord->echoMode(), QLineEdit::Password);
        QVERIFY(!f.w->chkShowCode->isChecked());
        f.w->chkShowCode->setChecked(true);
        QCOMPARE(f.w->txtPassWord->echoMode(), QLineEdit::Normal);
        // Reopening puts the mask back even though Show Code was checked before.
        f.reload();
        QCOMPARE(f.w->txtPassWord->echoMode(), QLineEdit::Password);
        QCOMPARE(f.w->cmdRestore->text(), "Restore Previous");
        QVERIFY(!f.w->cmdRestore->isEnabled()); // nothing written yet

        // Compare with File sits in the free place of the settings frame, over nothing, its
        // caption whole.
        QCOMPARE(f.w->findChild<QPushButton *>("cmdCompare"), f.w->cmdCompare);
        QCOMPARE(f.w->cmdCompare->text(), QString::fromUtf8("Compare with File\u2026"));
        QCOMPARE(f.w->cmdCompare->parent(), f.w->Frame1);
        // The button must lie wholly inside Frame1's contents and, below, overlap no other direct
        // child of Frame1; a failing sibling is named by its object name.
        QVERIFY(f.w->Frame1->contentsRect().contains(f.w->cmdCompare->geometry()));
        QVERIFY(f.w->cmdCompare->width() >= f.w->cmdCompare->sizeHint().width());
        for (QWidget *sibling : f.w->Frame1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (sibling != f.w->cmdCompare)
                QVERIFY2(!sibling->geometry().intersects(f.w->cmdCompare->geometry()), qPrintable(sibling->objectName()));
    }

    // Traces controllerSet through the display: CoarseControlUp 35 shows "3.5", OilLevelAlarm 200
    // shows "20.0", PulseDelay 40 and the pressure values show whole, SPFail 1 and PVFail 2 pick
    // the second and third entries, pswd {0, 4, 0, 9} shows "0409", and LevelSwOpt 1 checks optLS.
    // Upload stays off until a file is loaded.
    void loadShowsTheSet()
    {
        Fixture f;
        QCOMPARE(boxes(*f.w), (QStringList{"3.5", "3.0", "0.5", "0.4", "20.0", "5.0", "40", "0", "160", "10", "60", "120"}));
        QCOMPARE(f.w->cmbSPFail->currentText(), "Up Valve ON");
        QCOMPARE(f.w->cmbPVFail->currentText(), "Down Valve ON");
        QCOMPARE(f.w->cmbSPFail->count(), 3);
        QCOMPARE(f.w->txtPassWord->text(), "0409");
        QVERIFY(f.w->optLS->isChecked());
        QVERIFY(!f.w->cmdUpdate->isEnabled());
        // The limit tables hold raw values, not the tenths shown.
        QCOMPARE(f.w->ParaMax[4], 1000);
        QCOMPARE(f.w->ParaMin[6], 5);

        // The next opening starts from the design-time states again.
        f.read.LevelSwOpt = 0;
        // Upload is turned on by hand only to show that the next Form_Load turns it off again.
        f.w->cmdUpdate->setEnabled(true);
        f.reload();
        QVERIFY(f.w->optLT->isChecked());
        QVERIFY(!f.w->cmdUpdate->isEnabled());
        // Reopening does not add entries to the fail-mode list.
        QCOMPARE(f.w->cmbSPFail->count(), 3);
    }

    // A German default locale uses a comma as decimal separator; the window is built while it is
    // set, and box 0 must still read "3.5" with a point. The previous default is put back before
    // the check so later tests are not affected.
    void pointWhateverTheLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Fixture f;
        QLocale::setDefault(before);
        QCOMPARE(f.w->txtPara[0]->text(), "3.5");
    }

    // Worked case: "12.34" is rounded to tenths, so the box is rewritten "12.3" and
    // CoarseControlUp becomes 123; " 7 " is trimmed to "7". The five changes listed are
    // CoarseControlUp, PulseDelay, pswd, LevelSwOpt and SPFail. The queued true answers the
    // confirming question, after which the window hands over a Modify exchange and is accepted.
    void modifyCommitsAndBuilds()
    {
        Fixture f;
        f.w->txtPara[0]->setText("12.34");
        f.w->txtPara[6]->setText(" 7 ");
        f.w->txtPassWord->setText("1357");
        f.w->optLT->setChecked(true);
        f.w->cmbSPFail->setCurrentIndex(0);
        f.dialogs.questionAnswers.enqueue(true);
        f.w->cmdModify->click();

        // The write is listed, old to new in the window's names and units, and asked about;
        // the access code stays masked in the list.
        QCOMPARE(f.dialogs.messages.size(), 1);
        // The first recorded message is the confirming question.
        const QString asked = f.dialogs.messages[0].text;
        QVERIFY2(asked.startsWith("Modify writes 5 changes to unit A107:"), qPrintable(asked));
        QVERIFY2(asked.contains(QString::fromUtf8("Coarse Control Up: 3.5 (35) \u2192 12.3 (123)")), qPrintable(asked));
        QVERIFY2(asked.contains(QString::fromUtf8("Password: **** \u2192 ****")), qPrintable(asked));
        QVERIFY2(!asked.contains("1357"), qPrintable(asked));
        QCOMPARE(f.w->txtPara[0]->text(), "12.3");
        QCOMPARE(f.w->txtPara[6]->text(), "7");
        QVERIFY(f.w->wanted());
        const ParameterSet p = f.wanted();
        QCOMPARE(p.CoarseControlUp, 123);
        QCOMPARE(p.PulseDelay, 7);
        QCOMPARE(p.pswd, (std::array<uint8_t, 4>{1, 3, 5, 7}));
        QCOMPARE(p.LevelSwOpt, 0);
        QCOMPARE(p.SPFail, 0);
        QCOMPARE(p.PVFail, 2);
        // Calibration values are not the window's to change.
        QCOMPARE(p.SPZero, 812);
        QCOMPARE(p.Cout75, 13200);
        QCOMPARE(p.PRSpan, 3999);
        QCOMPARE(f.w->wanted()->kind, ParameterExchange::Kind::Modify);
        QCOMPARE(f.closes, 1);
        QCOMPARE(f.w->result(), int(QDialog::Accepted));
    }

    // Every check runs, each box is rewritten before its own message, and nothing is committed.
    void modifyMessagesInOrder()
    {
        Fixture f;
        f.w->txtPara[0]->setText("25");
        f.w->txtPara[8]->setText("9");
        f.w->txtPara[11]->setText("0.4");
        f.w->txtPassWord->setText("1a2b");
        f.dialogs.expect("Parameter Out of Range")
            .expect("Parameter Out of Range")
            .expect("Parameter Out of Range")
            .expect("Password has to be numeric")
            .expect("Password has to be numeric");
        QStringList seen;
        // Records each message together with boxes 0 and 11 as they stand when it is shown, which
        // is how the order of rewrites is checked.
        f.dialogs.onMessage = [&](const test::Shown &s) {
            seen << s.title + "|" + s.text + "|" + f.w->txtPara[0]->text() + "|" + f.w->txtPara[11]->text();
            QCOMPARE(s.icon, MsgIcon::Exclamation);
        };
        f.w->cmdModify->click();
        QCOMPARE(seen, (QStringList{
                           "Coarse Control Up:|Parameter Out of Range|25.0|0.4",
                           "Pressure @20mA:|Parameter Out of Range|25.0|0.4",
                           "Pressure Pump OFF:|Parameter Out of Range|25.0|0",
                           "Invalid Password|Password has to be numeric|25.0|0",
                           "Invalid Password|Password has to be numeric|25.0|0",
                       }));
        // After any refusal nothing is handed over and the window stays open.
        QVERIFY(!f.w->wanted());
        QCOMPARE(f.closes, 0);
    }

    // What is not one number is refused like an out-of-range value and left as typed.
    void modifyRefusesWhatIsNotANumber()
    {
        Fixture f;
        f.w->txtPara[0]->setText("1e300");
        f.w->txtPara[6]->setText("7abc");
        f.w->txtPara[9]->setText("8e2");
        f.dialogs.expect("Parameter Out of Range").expect("Parameter Out of Range").expect("Parameter Out of Range");
        f.w->cmdModify->click();
        QCOMPARE(f.dialogs.messages.size(), 3);
        QCOMPARE(f.dialogs.messages[0].title, "Coarse Control Up:");
        QCOMPARE(f.dialogs.messages[1].title, "Pulse Delay:");
        QCOMPARE(f.dialogs.messages[2].title, "Pressure Low :");
        QCOMPARE(f.w->txtPara[0]->text(), "1e300");
        QCOMPARE(f.w->txtPara[6]->text(), "7abc");
        QCOMPARE(f.w->txtPara[9]->text(), "800"); // a number, read in full, above 50
        QVERIFY(!f.w->wanted());
        QCOMPARE(f.closes, 0);
    }

    // Three digits fail the length check before any other password check, and Modify stops after
    // the message.
    void shortPassword()
    {
        Fixture f;
        f.w->txtPassWord->setText("123");
        f.dialogs.expect("Password has to be of 4 numericals");
        f.w->cmdModify->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, "Password has to be of 4 numericals");
        QCOMPARE(f.closes, 0);
    }

    // Typing six characters leaves four in the box, so the limit is on typing only.
    void passwordBoxTakesFourTypedCharacters()
    {
        Fixture f;
        f.w->txtPassWord->clear();
        QTest::keyClicks(f.w->txtPassWord, "123456");
        QCOMPARE(f.w->txtPassWord->text(), "1234");
        // A longer password from the controller shows whole, so Modify refuses it.
        f.read.pswd = {12, 3, 4, 5};
        f.reload();
        QCOMPARE(f.w->txtPassWord->text(), "12345");
        f.dialogs.expect("Password has to be of 4 numericals");
        f.w->cmdModify->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, "Password has to be of 4 numericals");
    }

    // A PVFail of 7 from the controller is shown as a fourth list entry, "7", rather than being
    // replaced by one of the three modes.
    void failModeAboveTwoIsKept()
    {
        Fixture f;
        f.read.PVFail = 7;
        f.reload();
        QCOMPARE(f.w->cmbPVFail->currentText(), "7");
        QCOMPARE(f.w->cmbPVFail->count(), 4);
        // Modify with nothing changed keeps the 7 and so has nothing to write.
        f.dialogs.expect("The controller holds these values already; nothing was written.");
        // Nothing differs from the read set, so Modify reports that and hands nothing over.
        f.w->cmdModify->click();
        QVERIFY(!f.w->wanted());

        // Reopening on the same read set, still holding PVFail 7; choosing the second entry then
        // writes 1.
        f.reload();
        f.w->cmbPVFail->setCurrentIndex(1);
        f.dialogs.questionAnswers.enqueue(true);
        f.w->cmdModify->click();
        QCOMPARE(f.wanted().PVFail, 1);
    }

    // An edited box does not matter: Cancel closes once, hands nothing over and shows no message.
    void cancelSendsNothing()
    {
        Fixture f;
        f.w->txtPara[0]->setText("9.9");
        f.w->cmdCancel->click();
        QCOMPARE(f.closes, 1);
        QVERIFY(!f.w->wanted());
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // JsonGet leaves a parsed object in reader; closing the window through its close box drops
    // that object but keeps the last text parsed, and hands nothing over.
    void closeReleasesTheReadObject()
    {
        Fixture f;
        QCOMPARE(f.w->JsonGet("a", "{a: 1}", "."), "1");
        QVERIFY(f.w->reader.JsonObject);
        f.w->show();
        f.w->close(); // the close box
        QCOMPARE(f.closes, 1);
        QVERIFY(!f.w->reader.JsonObject);
        QCOMPARE(f.w->reader.LastJsonText, "{a: 1}");
        QVERIFY(!f.w->wanted());
    }

    // Save writes what the window shows, edits included, checked and rounded as Modify would;
    // the calibration, which the window does not show, is the controller's. Nothing is sent.
    void saveWritesWhatTheWindowShows()
    {
        Fixture f;
        f.w->txtPara[0]->setText("9.94");
        f.w->txtPara[6]->setText(" 66 ");
        f.w->txtPara[11]->setText("150");
        f.w->cmbSPFail->setCurrentIndex(0);
        f.w->optLT->setChecked(true);
        f.w->txtPassWord->setText("1357");
        const QString path = f.path("set.txt");
        f.dialogs.saveAnswers.enqueue(path);
        f.w->cmdSave->click();

        ParameterSet shown = controllerSet();
        shown.CoarseControlUp = 99;
        shown.PulseDelay = 66;
        shown.PressurePumpOff = 150;
        shown.SPFail = 0;
        shown.LevelSwOpt = 0;
        shown.pswd = {1, 3, 5, 7};
        const QByteArray expected =
            ParameterFileRecord(ParameterFileText(f.unit.ModelNo, f.unit.SerialNo, f.unit.VersionNo, shown, {.hideAccessCode = true}));
        QVERIFY(readBytes(path).contains("'pswd': '****'"));
        QCOMPARE(readBytes(path), expected);
        QVERIFY(readBytes(path).contains("'CoarseControlUp': '99'"));
        QVERIFY(readBytes(path).contains("'SPZero': '812'"));
        QVERIFY(readBytes(path).startsWith("\"{'ModelNo': 'EH40-1200', "));
        QVERIFY(readBytes(path).endsWith("'PressurePumpOff': '150'}\"\r\n"));
        // JsonText is the record without its wrapper: mid(1, size - 4) drops the opening double
        // quote and the closing double quote with "\r\n", 1 byte at the front and 3 at the end.
        QCOMPARE(f.w->JsonText.toLatin1(), expected.mid(1, expected.size() - 4));
        // The boxes show what was saved, as Modify rewrites them.
        QCOMPARE(f.w->txtPara[0]->text(), "9.9");
        QCOMPARE(f.w->txtPara[6]->text(), "66");
        QVERIFY(f.dialogs.messages.isEmpty());
        // Saving is not writing to the controller: the set and the window stay as they were.
        QVERIFY(!f.w->wanted());
        QCOMPARE(f.closes, 0);
    }

    // A window showing what the controller would not take saves nothing, and says which
    // entries are refused, before any file is asked for.
    void saveRefusesWhatModifyRefuses_data()
    {
        // An entry of -1 means the password box; 0 to 11 index txtPara.
        QTest::addColumn<int>("entry"); // -1: the password
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said");
        QTest::newRow("tenths above the limit") << 0 << "25" << "Coarse Control Up: 25.0 is not within 0.1 to 20.0";
        QTest::newRow("rounds below the limit") << 2 << "0.04" << "Fine Control Up: 0.0 is not within 0.1 to 10.0";
        QTest::newRow("not a number") << 6 << "7abc" << "Pulse Delay: 7abc is not within 5 to 175";
        QTest::newRow("empty") << 9 << "" << "Pressure Low : (empty) is not within 1 to 50";
        QTest::newRow("pressure") << 8 << "9" << "Pressure @20mA: 9 is not within 10 to 200";
        QTest::newRow("short password") << -1 << "123" << "Password has to be of 4 numericals";
        QTest::newRow("password with letters, said once") << -1 << "1a2b" << "Password has to be numeric";
    }
    void saveRefusesWhatModifyRefuses()
    {
        QFETCH(int, entry);
        QFETCH(QString, typed);
        QFETCH(QString, said);
        Fixture f;
        (entry >= 0 ? f.w->txtPara[entry] : f.w->txtPassWord)->setText(typed);
        // The message is a fixed lead, a blank line, then the refused entries.
        const QString text = "Nothing was saved: the window shows values the controller would not take.\n\n" + said;
        f.dialogs.expect(text);
        f.w->cmdSave->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].title, "Settings");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
        // No save dialog was opened and the folder stays empty, so the refusal comes before a file
        // is asked for.
        QCOMPARE(f.dialogs.saveCalls, 0);
        QVERIFY(QDir(f.dir.path()).isEmpty());
        QVERIFY(!f.w->wanted());
        QCOMPARE(f.closes, 0);
    }

    // Three refusals become one message with one line each, boxes in index order and the password
    // last; "0.4" in Pressure Pump OFF is reported as 0.
    void saveNamesEveryRefusedEntry()
    {
        Fixture f;
        f.w->txtPara[0]->setText("25");
        f.w->txtPara[11]->setText("0.4");
        f.w->txtPassWord->setText("12");
        f.dialogs.expect("Nothing was saved: the window shows values the controller would not take.\n\n"
                         "Coarse Control Up: 25.0 is not within 0.1 to 20.0\n"
                         "Pressure Pump OFF: 0 is not within 1 to 200\n"
                         "Password has to be of 4 numericals");
        f.w->cmdSave->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.saveCalls, 0);
    }

    // A cancelled save dialog, given as std::nullopt, is asked once; nothing is written and no
    // message follows.
    void saveCancelledWritesNothing()
    {
        Fixture f;
        f.dialogs.saveAnswers.enqueue(std::nullopt);
        f.w->cmdSave->click();
        QCOMPARE(f.dialogs.saveCalls, 1);
        QVERIFY(QDir(f.dir.path()).isEmpty());
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // The folder in the path does not exist, so writing fails and the message ends with the
    // system's reason after the path.
    void saveFailureIsReported()
    {
        Fixture f;
        const QString path = f.path("missing/dir/set.txt");
        f.dialogs.saveAnswers.enqueue(path);
        f.dialogs.expect("The parameter file could not be written:\n" + path + "\nNo such file or directory");
        f.w->cmdSave->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].title, "Settings");
        QVERIFY(f.dialogs.messages[0].text.contains("could not be written"));
    }

    // The window is saved as opened, then every box is set to "1", both fail modes to the first
    // entry and the password to "9999" before the same file is loaded back.
    void saveThenLoadRestoresTheWindow()
    {
        Fixture f;
        const QStringList opened = boxes(*f.w);
        const QString path = f.path("set.txt");
        f.dialogs.saveAnswers.enqueue(path);
        f.w->cmdSave->click();
        for (auto *box : f.w->txtPara)
            box->setText("1");
        f.w->cmbSPFail->setCurrentIndex(0);
        f.w->cmbPVFail->setCurrentIndex(0);
        f.w->txtPassWord->setText("9999");

        f.load(path);
        // Load reads the settings, fail modes and password, not the pressure boxes.
        QCOMPARE(boxes(*f.w).mid(0, 7), opened.mid(0, 7));
        // The five pressure boxes, indices 7 to 11, keep the "1" typed before Load.
        QCOMPARE(boxes(*f.w).mid(7), QStringList(5, "1"));
        QCOMPARE(f.w->cmbSPFail->currentIndex(), 1);
        QCOMPARE(f.w->cmbPVFail->currentIndex(), 2);
        QCOMPARE(f.w->txtPassWord->text(), "0409");
        QVERIFY(f.w->cmdUpdate->isEnabled());
        // FileValue keeps the file's raw text by slot: slot 0 holds SPZero as "812" and slot 16
        // the model number.
        QCOMPARE(f.w->FileValue[0], "812");
        QCOMPARE(f.w->FileValue[16], "EH40-1200");
        QVERIFY(!f.w->wanted()); // Load hands over nothing

        // The same file in another opening gives the same result.
        f.w->cmdCancel->click();
        f.reload();
        f.load(path);
        QCOMPARE(boxes(*f.w).mid(0, 7), opened.mid(0, 7));
        QVERIFY(f.w->cmdUpdate->isEnabled());
    }

    // Both files differ only in the model number's case; Upload is on only for a file whose model
    // matches the unit exactly.
    void loadOfAnotherModel()
    {
        Fixture f;
        const QString mine = f.path("mine.txt"), other = f.path("other.txt");
        writeFile(mine, ParameterFileRecord(ParameterFileText(u"EH40-1200", u"A1", u"V1", controllerSet())));
        writeFile(other, ParameterFileRecord(ParameterFileText(u"eh40-1200", u"A1", u"V1", controllerSet())));
        f.load(other);
        QVERIFY(!f.w->cmdUpdate->isEnabled()); // case counts
        f.load(mine);
        QVERIFY(f.w->cmdUpdate->isEnabled());
        f.load(other);
        QVERIFY(!f.w->cmdUpdate->isEnabled()); // Upload refers to the file loaded last
    }

    // A cancelled open dialog leaves the boxes as they were and shows nothing.
    void loadCancelledChangesNothing()
    {
        Fixture f;
        const QStringList before = boxes(*f.w);
        f.dialogs.openAnswers.enqueue(std::nullopt);
        f.w->cmdLoad->click();
        QCOMPARE(f.dialogs.openCalls, 1);
        QCOMPARE(boxes(*f.w), before);
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // A file Load cannot use says why and leaves the window as it stood: boxes, combo boxes,
    // password, and Upload still referring to the file loaded before.
    void loadRefusesFile_data()
    {
        QTest::addColumn<QByteArray>("file"); // "<none>": no such file
        QTest::addColumn<QString>("message"); // %1: the file's path
        const QByteArray saved = ParameterFileText(u"EH40-1200", u"A107", u"V1", controllerSet());
        const QString unlisted = "The parameter file does not hold a parameter list:\n%1";
        QTest::newRow("no such file") << QByteArray("<none>")
                                      << "The parameter file could not be read:\n%1\nNo such file or directory";
        QTest::newRow("empty file") << QByteArray() << "The parameter file is empty:\n%1";
        QTest::newRow("blank lines only") << QByteArray(" \r\n\r\n") << "The parameter file is empty:\n%1";
        QTest::newRow("broken syntax") << QByteArray("\"{'CoarseControlUp': '35', 'PulseDelay': }\"\r\n") << unlisted;
        // The same text unquoted is refused as not holding a list.
        QTest::newRow("not enclosed in double quotes") << saved + "\r\n" << unlisted;
        QTest::newRow("function call")
            << QByteArray("\"{'CoarseControlUp': '35', 'ModelNo': (function(){ while (true) {} })()}\"\r\n") << unlisted;
        // 200000 opening and closing brackets nested inside the list.
        QTest::newRow("deeply nested")
            << "\"{'CoarseControlUp': '35', 'x': " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}\"" << unlisted;
        // MaxParameterFileBytes characters of value alone, plus the text around them, make the
        // file larger than the limit.
        const QByteArray huge = "\"{'CoarseControlUp': '35', 'x': '" + QByteArray(MaxParameterFileBytes, 'x') + "'}\"";
        // The multi-argument arg fills %1, %2 and %3 in one pass, putting "%1" back in so the test
        // can later fill in the path: the size is huge.size() and the limit MaxParameterFileBytes.
        QTest::newRow("larger than a parameter file")
            << huge
            << QStringLiteral("The parameter file could not be read:\n%1\nit is %2 bytes long; a valid file holds at most %3")
                   .arg(QStringLiteral("%1"), QString::number(huge.size()), QString::number(MaxParameterFileBytes));
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\"\xfe", 5) << unlisted;
        QTest::newRow("a list, not an object") << QByteArray("\"[1, 2, 3]\"\r\n") << unlisted;
        QTest::newRow("a string, not an object") << QByteArray("\"'EH40-1200'\"\r\n") << unlisted;
        // Every key the file lacks is named in one message, in the order listed.
        QTest::newRow("some keys missing")
            << QByteArray("\"{'CoarseControlUp': '120', 'PulseDelay': '99', 'ModelNo': 'EH40-1200'}\"\r\n")
            << "The parameter file has no value for SPZero, SPSpan, PVZero, PVSpan, LVZero, LVSpan, CoarseControlDn, "
               "FineControlUp, FineControlDn, OilLevelAlarm, AlarmHysteresis, SPFail, PVFail, pswd, SerialNo, "
               "VersionNo, CoutZero, CoutSpan, Cout25, Cout50, Cout75:\n%1";
        // A key present with an empty value counts as having no value.
        QTest::newRow("a key empty") << '"' + QByteArray(saved).replace("'SPSpan': '4010'", "'SPSpan': ''") + '"'
                                     << "The parameter file has no value for SPSpan:\n%1";
        // A missing key and an empty one are named together, pswd before VersionNo.
        QTest::newRow("a key missing, one empty")
            << '"' + QByteArray(saved).replace("'VersionNo': 'V1', ", "").replace("'pswd': '0409'", "'pswd': ''") + '"'
            << "The parameter file has no value for pswd, VersionNo:\n%1";
        // 300 is refused at Load as a fail mode, unlike the 9 that loadedFailModeAboveTwo loads
        // and only Upload refuses.
        QTest::newRow("fail mode 300") << '"' + QByteArray(saved).replace("'PVFail': '2'", "'PVFail': '300'") + '"'
                                       << "The parameter file's value for PVFail is not a fail mode:\n%1";
        QTest::newRow("fail mode not a number") << '"' + QByteArray(saved).replace("'SPFail': '1'", "'SPFail': 'Up'") + '"'
                                                << "The parameter file's value for SPFail is not a fail mode:\n%1";
    }
    // A good file with PulseDelay 77 and SPFail 2 is loaded first and box 0 edited after it, so
    // the later checks can tell that nothing from the bad file reached the window.
    void loadRefusesFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        Fixture f;
        // A good file first: Upload is on, and the boxes show it.
        ParameterSet good = controllerSet();
        good.PulseDelay = 77;
        good.SPFail = 2;
        writeFile(f.path("good.txt"), ParameterFileRecord(ParameterFileText(u"EH40-1200", u"A107", u"V1", good)));
        f.load(f.path("good.txt"));
        QVERIFY(f.dialogs.messages.isEmpty());
        f.w->txtPara[0]->setText("4.4"); // typed after it
        const QStringList before = boxes(*f.w);
        const FileValues valuesBefore = f.w->FileValue;
        QCOMPARE(before[6], "77");
        QVERIFY(f.w->cmdUpdate->isEnabled());

        const QString path = f.path("bad.txt");
        if (file != "<none>")
            writeFile(path, file);
        f.dialogs.expect(message.arg(path));
        f.load(path);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].title, "Settings");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
        // After the refusal the boxes, including the typed "4.4", both fail modes, the password,
        // FileValue and Upload are as they stood before.
        QCOMPARE(boxes(*f.w), before);
        QCOMPARE(f.w->cmbSPFail->currentIndex(), 2);
        QCOMPARE(f.w->cmbPVFail->currentIndex(), 2);
        QCOMPARE(f.w->txtPassWord->text(), "0409");
        QCOMPARE(f.w->FileValue, valuesBefore);
        QVERIFY(f.w->cmdUpdate->isEnabled());
        QVERIFY(!f.w->wanted());
    }

    // Load shows a value that is not a number as the file has it; Modify and Upload refuse it.
    void loadShowsWhatIsNotANumber()
    {
        Fixture f;
        QByteArray text = ParameterFileText(u"EH40-1200", u"A107", u"V1", controllerSet());
        text.replace("'PulseDelay': '40'", "'PulseDelay': '40abc'").replace("'CoarseControlUp': '35'", "'CoarseControlUp': '8e2'");
        writeFile(f.path("odd.txt"), ParameterFileRecord(text));
        f.load(f.path("odd.txt"));
        QCOMPARE(f.w->txtPara[0]->text(), "80.0");
        QCOMPARE(f.w->txtPara[6]->text(), "40abc");
        QVERIFY(f.w->cmdUpdate->isEnabled());
        f.dialogs.expect("The file's value for CoarseControlUp cannot be written to the controller; nothing was sent.");
        f.w->cmdUpdate->click();
        f.dialogs.expect("Parameter Out of Range").expect("Parameter Out of Range");
        f.w->cmdModify->click();
        QCOMPARE(f.dialogs.messages.size(), 3);
        QCOMPARE(f.dialogs.messages[1].title, "Coarse Control Up:");
        QCOMPARE(f.dialogs.messages[2].title, "Pulse Delay:");
        QVERIFY(!f.w->wanted());
        QCOMPARE(f.closes, 0);
    }

    // The file differs from the read set in SPZero, LVSpan, PulseDelay, pswd and CoutZero, five
    // values, but Upload lists 4 changes because CoutZero stays as the controller has it (3300).
    // The 100 typed into Pulse Delay after Load is not sent; the file's 66 is.
    void uploadSendsTheFile()
    {
        Fixture f;
        const QString path = f.path("up.txt");
        ParameterSet fromFile = controllerSet();
        fromFile.SPZero = 1234; // no box shows it, Upload still sends it
        fromFile.LVSpan = 3900;
        fromFile.PulseDelay = 66;
        fromFile.pswd = {5, 5, 5, 1};
        fromFile.CoutZero = 1; // Upload leaves output calibration as the controller has it
        writeFile(path, ParameterFileRecord(ParameterFileText(u"EH40-1200", u"A107", u"V1", fromFile)));
        f.load(path);
        f.w->txtPara[6]->setText("100"); // typed after Load: not uploaded
        QVERIFY(f.w->cmdUpdate->isEnabled());
        f.dialogs.questionAnswers.enqueue(true);
        f.w->cmdUpdate->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QVERIFY2(f.dialogs.messages[0].text.startsWith("Upload writes 4 changes to unit A107:"), qPrintable(f.dialogs.messages[0].text));
        QVERIFY(f.dialogs.messages[0].text.contains(QString::fromUtf8("SPZero: 812 \u2192 1234")));
        QCOMPARE(f.closes, 1);
        QVERIFY(f.w->wanted());
        QCOMPARE(f.w->wanted()->kind, ParameterExchange::Kind::Upload);
        QCOMPARE(f.wanted().SPZero, 1234);
        QCOMPARE(f.wanted().LVSpan, 3900);
        QCOMPARE(f.wanted().PulseDelay, 66);
        QCOMPARE(f.wanted().pswd, (std::array<uint8_t, 4>{5, 5, 5, 1}));
        QCOMPARE(f.wanted().CoutZero, 3300);
        // The command built from the handed-over set starts with the given prefix and has the
        // fixed length ParameterCommandLength.
        QVERIFY(BuildParameterCommand(f.wanted(), UploadKind).startsWith("*P2D204"));
        QCOMPARE(BuildParameterCommand(f.wanted(), UploadKind).size(), ParameterCommandLength);
    }

    // Each row adds one key with a value Upload must refuse, and names the key expected in the
    // message.
    void uploadRefusesUnwritableValues_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("key");
        QTest::newRow("negative") << QByteArray("'PulseDelay': '-5'") << "PulseDelay";
        QTest::newRow("above 32767") << QByteArray("'SPZero': '40000'") << "SPZero";
        QTest::newRow("8e2 above PulseDelay's limit") << QByteArray("'PulseDelay': '8e2'") << "PulseDelay";
        QTest::newRow("1e300") << QByteArray("'SPSpan': '1e300'") << "SPSpan";
        QTest::newRow("text after the number") << QByteArray("'PVZero': '798 mV'") << "PVZero";
        QTest::newRow("CoarseControlUp 30000") << QByteArray("'CoarseControlUp': '30000'") << "CoarseControlUp";
        QTest::newRow("PulseDelay 9999") << QByteArray("'PulseDelay': '9999'") << "PulseDelay";
        QTest::newRow("fail mode 3") << QByteArray("'SPFail': '3'") << "SPFail";
        QTest::newRow("password of three") << QByteArray("'pswd': '123'") << "pswd";
        QTest::newRow("password with a blank") << QByteArray("'pswd': '12 4'") << "pswd";
    }
    void uploadRefusesUnwritableValues()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, key);
        Fixture f;
        QByteArray text = ParameterFileText(u"EH40-1200", u"A107", u"V1", controllerSet());
        // Inserted just before the last byte, the closing brace, so the added member follows the
        // good one of the same key and wins.
        text.insert(text.size() - 1, ", " + member); // a repeated key reads as its last value
        const QString path = f.path("bad.txt");
        writeFile(path, ParameterFileRecord(text));
        // Load takes each of these values and turns Upload on; only Upload refuses them.
        f.load(path);
        QVERIFY(f.w->cmdUpdate->isEnabled());
        f.dialogs.expect(QStringLiteral("The file's value for %1 cannot be written to the controller; nothing was sent.").arg(key));
        f.w->cmdUpdate->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].title, "Settings");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
        QVERIFY2(f.dialogs.messages[0].text.contains(key), qPrintable(f.dialogs.messages[0].text));
        QVERIFY(!f.w->wanted());
        QCOMPARE(f.closes, 0);
    }

    // SPFail 9 is loaded and shown as "9" so it can be seen, and Upload stays on, but the click
    // refuses it with no question asked.
    void loadedFailModeAboveTwo()
    {
        Fixture f;
        ParameterSet s = controllerSet();
        s.SPFail = 9;
        const QString path = f.path("fail9.txt");
        writeFile(path, ParameterFileRecord(ParameterFileText(u"EH40-1200", u"A1", u"V1", s)));
        f.load(path);
        QCOMPARE(f.w->cmbSPFail->currentText(), "9");
        QVERIFY(f.w->cmdUpdate->isEnabled());
        // Shown, so the technician sees it, but not written: fail modes are 0 to 2.
        f.dialogs.expect("The file's value for SPFail cannot be written to the controller; nothing was sent.");
        f.w->cmdUpdate->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QVERIFY(!f.w->wanted());
    }

    // Another unit's file overwrites this unit's input calibration only when the technician says so.
    void uploadOfAnotherUnitsFile_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    // The file is from unit B212 and differs only in SPZero, 812 against 777. A single question
    // joins the unit warning and the change list; yes hands over the file's whole set and closes
    // the window, no hands over nothing and keeps it open.
    void uploadOfAnotherUnitsFile()
    {
        QFETCH(bool, yes);
        Fixture f;
        ParameterSet other = controllerSet();
        other.SPZero = 777;
        writeFile(f.path("other.txt"), ParameterFileRecord(ParameterFileText(u"EH40-1200", u"B212", u"V1", other)));
        f.load(f.path("other.txt"));
        QVERIFY(f.w->cmdUpdate->isEnabled());
        f.dialogs.questionAnswers.enqueue(yes);
        f.w->cmdUpdate->click();
        // The queued answer was used, so exactly one question was asked.
        QVERIFY(f.dialogs.questionAnswers.isEmpty());
        QCOMPARE(f.dialogs.messages.size(), 1);
        // One question: whose file it is, and what it changes.
        QCOMPARE(f.dialogs.messages[0].text,
                 QString::fromUtf8("The file was saved from unit B212. Write its settings and calibration into unit A107?"
                                   "\n\nUpload writes 1 change to unit A107:\n\nSPZero: 812 \u2192 777\n\nWrite them?"));
        QCOMPARE(f.dialogs.messages[0].title, "Settings");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Question);
        QCOMPARE(f.w->wanted().has_value(), yes);
        QCOMPARE(f.closes, yes ? 1 : 0);
        if (yes)
            QCOMPARE(f.wanted(), other);
    }

    // A controller whose set could not be read: nothing shown, Modify and Save off; a loaded
    // file shows whole and Upload writes all of it.
    void unreadControllerTakesTheWholeFile()
    {
        Fixture f;
        // Changed but not passed to this opening; box 8 shows 160 at the end, not 3, because the
        // last opening shows the uploaded set.
        f.read.PressureValueHigh = 3; // read before; not this opening's
        f.w->Form_Load(f.unit, nullptr);
        QCOMPARE(boxes(*f.w), QStringList(ParaCount, QString()));
        QCOMPARE(f.w->cmbSPFail->currentIndex(), -1);
        QCOMPARE(f.w->cmbPVFail->currentIndex(), -1);
        QCOMPARE(f.w->txtPassWord->text(), "");
        QVERIFY(!f.w->cmdModify->isEnabled());
        QVERIFY(!f.w->cmdSave->isEnabled());
        QVERIFY(!f.w->cmdUpdate->isEnabled());
        QVERIFY(f.w->cmdLoad->isEnabled());

        // Upload will write the pressure keys too: a file without them is not loaded.
        const QByteArray text = ParameterFileText(u"EH40-1200", u"A107", u"V1", controllerSet());
        // PRZero and PressureLow are cut out and the text quoted without a record ending; with no
        // set read Load needs them too, and names both.
        writeFile(f.path("short.txt"),
                  '"' + QByteArray(text).replace("'PRZero': '0', ", "").replace(", 'PressureLow': '10'", "") + '"');
        f.dialogs.expect("The parameter file has no value for PRZero, PressureLow:\n" + f.path("short.txt"));
        f.load(f.path("short.txt"));
        QCOMPARE(boxes(*f.w), QStringList(ParaCount, QString()));
        QVERIFY(!f.w->cmdUpdate->isEnabled());

        // The complete file loads into every box, the pressure boxes included, and picks optLS and
        // the second SPFail entry.
        writeFile(f.path("set.txt"), ParameterFileRecord(text));
        f.load(f.path("set.txt"));
        QCOMPARE(boxes(*f.w), (QStringList{"3.5", "3.0", "0.5", "0.4", "20.0", "5.0", "40", "0", "160", "10", "60", "120"}));
        QVERIFY(f.w->optLS->isChecked());
        QCOMPARE(f.w->cmbSPFail->currentIndex(), 1);
        QVERIFY(f.w->cmdUpdate->isEnabled());
        f.w->cmdUpdate->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.closes, 1);
        QCOMPARE(f.wanted(), controllerSet());
        QCOMPARE(f.w->wanted()->kind, ParameterExchange::Kind::Upload);

        // The next opening on a set that was read (the upload's) has Modify and Save back.
        f.read = f.wanted();
        f.reload();
        QVERIFY(f.w->cmdModify->isEnabled());
        QVERIFY(f.w->cmdSave->isEnabled());
        QCOMPARE(f.w->txtPara[8]->text(), "160");
    }

    // Compare with File holds a file against the controller's set as read: the window, the set
    // and Upload stay as they were, whatever the file says.
    void compareWithFile_data()
    {
        QTest::addColumn<QByteArray>("from"); // a replacement in the saved controller's file
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("text");
        QTest::newRow("the controller's own file") << QByteArray() << QByteArray() << "No differences.";
        // Two values differ: SPZero 812 against 900, shown raw, and CoarseControlUp 35 against 40,
        // shown in tenths with the raw value as "4.0&nbsp;(40)".
        QTest::newRow("a setting and a calibration value")
            << QByteArray("'SPZero': '812', 'SPSpan': '4010', 'PVZero': '0', 'PVSpan': '0', 'LVZero': '0', 'LVSpan': '4000', "
                          "'CoarseControlUp': '35'")
            << QByteArray("'SPZero': '900', 'SPSpan': '4010', 'PVZero': '0', 'PVSpan': '0', 'LVZero': '0', 'LVSpan': '4000', "
                          "'CoarseControlUp': '40'")
            << "<p>2 values differ between the file and the controller:</p>"
               "<table cellspacing=\"0\" cellpadding=\"4\">"
               "<tr><th align=\"left\">Key</th><th align=\"left\">File</th><th align=\"left\">Controller</th></tr>"
               "<tr><td>SPZero</td><td>900</td><td>812</td></tr>"
               "<tr><td>CoarseControlUp</td><td>4.0&nbsp;(40)</td><td>3.5&nbsp;(35)</td></tr>"
               "</table>";
        // Identity strings are the file's own text: shown, never read as markup.
        QTest::newRow("another unit's file")
            << QByteArray("'SerialNo': 'A107'") << QByteArray("'SerialNo': '<b>B2'")
            << "<p>The file was saved from another unit:</p>"
               "<table cellspacing=\"0\" cellpadding=\"4\">"
               "<tr><th align=\"left\">Key</th><th align=\"left\">File</th><th align=\"left\">Controller</th></tr>"
               "<tr><td>SerialNo</td><td>&lt;b&gt;B2</td><td>A107</td></tr>"
               "</table>"
               "<p>No differences in the parameter values.</p>";
    }
    // Box 0 and the PV fail mode are edited first; with the controller's own file Compare still
    // says "No differences.", since it compares with the read set and not with the screen.
    void compareWithFile()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, text);
        Fixture f;
        QVERIFY(f.w->cmdCompare->isEnabled());
        // Edits on screen are not the controller's: the file is compared with the set as read.
        f.w->txtPara[0]->setText("9.9");
        f.w->cmbPVFail->setCurrentIndex(0);
        const QStringList before = boxes(*f.w);
        QByteArray file = ParameterFileText(f.unit.ModelNo, f.unit.SerialNo, f.unit.VersionNo, controllerSet());
        // An empty from means the file is the controller's set as saved; otherwise the text to
        // replace must be there.
        if (!from.isEmpty()) {
            QVERIFY(file.contains(from));
            file.replace(from, to);
        }
        writeFile(f.path("golden.txt"), ParameterFileRecord(file));
        f.dialogs.openAnswers.enqueue(f.path("golden.txt"));
        f.dialogs.expect(text);
        f.w->cmdCompare->click();
        QCOMPARE(f.dialogs.openCalls, 1);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].title, "Compare with File");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Information);
        QCOMPARE(boxes(*f.w), before);
        QCOMPARE(f.w->cmbPVFail->currentIndex(), 0);
        // Comparing leaves Upload off, FileValue empty, the boxes and combo box as edited, and the
        // window open.
        QVERIFY(!f.w->cmdUpdate->isEnabled()); // comparing is not loading
        QCOMPARE(f.w->FileValue, FileValues{});
        QVERIFY(!f.w->wanted());
        QCOMPARE(f.closes, 0);
    }

    // A file Compare cannot read says why; a cancelled dialog says nothing.
    void compareRefusesFile_data()
    {
        QTest::addColumn<QByteArray>("file"); // "<none>": no such file; "<folder>": a folder
        QTest::addColumn<QString>("message");
        QTest::newRow("no such file") << QByteArray("<none>")
                                      << "The parameter file could not be read:\n%1\nNo such file or directory";
        QTest::newRow("a folder") << QByteArray("<folder>") << "The parameter file could not be read:\n%1\nit is a folder";
        QTest::newRow("empty") << QByteArray() << "The parameter file is empty:\n%1";
        QTest::newRow("not a parameter list") << QByteArray("\"[1, 2]\"\r\n")
                                              << "The parameter file does not hold a parameter list:\n%1";
    }
    void compareRefusesFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        Fixture f;
        const QString path = f.path("bad.txt");
        // A folder at the path gives the "it is a folder" reason in place of a read error.
        if (file == "<folder>")
            QVERIFY(QDir(f.dir.path()).mkdir("bad.txt"));
        else if (file != "<none>")
            writeFile(path, file);
        f.dialogs.openAnswers.enqueue(path);
        f.dialogs.expect(message.arg(path));
        f.w->cmdCompare->click();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].title, "Compare with File");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);

        // A second click with the open dialog cancelled adds no message: two dialogs, still one
        // message.
        f.dialogs.openAnswers.enqueue(std::nullopt);
        f.w->cmdCompare->click();
        QCOMPARE(f.dialogs.openCalls, 2);
        QCOMPARE(f.dialogs.messages.size(), 1);
    }

    // Without the controller's set there is nothing to compare a file with.
    void compareNeedsTheControllersSet()
    {
        Fixture f;
        f.w->Form_Load(f.unit, nullptr);
        QVERIFY(!f.w->cmdCompare->isEnabled());
        QVERIFY(!f.w->cmdCompare->toolTip().isEmpty());
        f.reload();
        QVERIFY(f.w->cmdCompare->isEnabled());
    }

    // Every caption reads whole in the room its control leaves it, at one size for all.
    void captionsReadWhole()
    {
        Fixture f;
        // The room for a caption: a radio button's width less its indicator and the gap after it;
        // a combo box's edit field less 2 pixels; any other widget's width, cut at the left edge
        // of a text box in the same parent that overlaps it. For example, a label at x 16, 100
        // wide, under a box at x 90 has 74 pixels.
        auto room = [&](QWidget *w) {
            if (auto *radio = qobject_cast<QRadioButton *>(w)) {
                const QStyle *st = radio->style();
                return radio->width() - st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio)
                       - st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio);
            }
            if (auto *combo = qobject_cast<QComboBox *>(w)) {
                QStyleOptionComboBox opt;
                opt.initFrom(combo);
                opt.frame = true;
                return combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width() - 2;
            }
            int r = w->width();
            for (QLineEdit *box : f.w->findChildren<QLineEdit *>()) // a text box laid over a label's end
                if (box->parentWidget() == w->parentWidget() && box->geometry().intersects(w->geometry()))
                    r = std::min(r, box->x() - w->x());
            return r;
        };
        // The combo boxes are checked against the "Down Valve ON" entry.
        const QList<QPair<QWidget *, QString>> captions = {
            {f.w->Label1[0], "Coarse Control Up:"}, {f.w->Label1[1], "Coarse Control Down:"},
            {f.w->Label1[2], "Fine Control Up:"},   {f.w->Label1[3], "Fine Control Down:"},
            {f.w->Label1[4], "Oil Level Alarm:"},   {f.w->Label1[5], "Alarm Hysteresis:"},
            {f.w->Label1[6], "Pulse Delay:"},       {f.w->Label1[7], "Password:"},
            {f.w->Label1[8], "SP Fail:"},           {f.w->Label1[9], "PV Fail:"},
            {f.w->Label2, "Pressure @4mA:"},        {f.w->Label3, "Pressure @20mA:"},
            {f.w->Label4, "Pressure Low :"},        {f.w->Label5, "Pressure Pump ON:"},
            {f.w->Label6, "Pressure Pump OFF:"},    {f.w->optLS, "Level Switch"},
            {f.w->optLT, "Level Transmitter"},      {f.w->cmbSPFail, "Down Valve ON"},
            {f.w->cmbPVFail, "Down Valve ON"},
        };
        for (const auto &[w, caption] : captions) {
            if (auto *label = qobject_cast<QLabel *>(w))
                QCOMPARE(label->text(), caption); // the text itself stays whole: message titles come from it
            // The width the caption needs in the widget's own font; on failure the message gives
            // both widths.
            const int needs = QFontMetrics(w->font()).horizontalAdvance(caption);
            QVERIFY2(needs <= room(w), qPrintable(QStringLiteral("%1 needs %2 px, has %3").arg(caption).arg(needs).arg(room(w))));
            QCOMPARE(w->font(), f.w->Label1[0]->font());
        }
        QVERIFY(f.w->Label1[0]->font().pointSizeF() >= 6);
        // The places are the designed ones.
        QCOMPARE(f.w->Label1[1]->geometry(), QRect(twips(240), twips(720), twips(1575), twips(255)));
        QCOMPARE(f.w->Label6->geometry(), QRect(twips(120), twips(1680), twips(1815), twips(255)));
        QCOMPARE(f.w->cmbSPFail->geometry(), QRect(twips(960), twips(480), twips(1455), twips(315)));
    }
};

// QTEST_MAIN makes the application object and runs the class's test slots; the moc include follows
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestParamsWindow)
#include "test_params_window.moc"
