// The Parameters button against the simulated controller: request, window, write and outcome;
// a refused reply and the restore from a file; what Upload refuses or asks before writing.
#include "ui/frm_parameters.h"
#include "params/parameter_codec.h"
#include "core/numbers.h"
#include "support/main_fixture.h"
#include "support/when_shown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>

using namespace trellmar;
using namespace trellmar::test;
namespace block = sim::block;

namespace {

// The parameter writes among the commands heard, which are those starting "*P". Modify's write
// starts "*P1", Upload and Restore Previous write "*P2", and the "?P" requests are left out.
QList<QByteArray> writes(const MainFixture &f)
{
    QList<QByteArray> out;
    for (const QByteArray &c : f.commands())
        if (c.startsWith("*P"))
            out << c;
    return out;
}

// The text of every parameter box, in txtPara order.
QStringList boxes(const frmParameters &w)
{
    QStringList t;
    for (auto *box : w.txtPara)
        t << box->text();
    return t;
}

// Replaces every occurrence of `from` with `to`. It returns false if the file cannot be read,
// `from` is not in it, or the write comes up short, so a test never runs on an edit that did not
// happen.
bool editFile(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

struct Fixture;
// Once the Parameters window opens: Load (from the queued open answer), then Upload; a window that
// Upload left open is cancelled, and `leftOpen` says so.
void loadAndUpload(Fixture &f, bool &leftOpen);

struct Fixture : MainFixture {
    // The watcher that onWindow installs; its action runs when the Parameters window shows, and
    // its `opened` count is what opened() reports.
    std::unique_ptr<WhenShown<frmParameters>> window;
    // All three times are the fixture clock's milliseconds; -1 means the moment was not reached.
    double clickedAt = -1; // when Parameters was clicked
    double shownAt = -1;   // when the window showed, the "?P" wait over
    double doneAt = -1;    // when the click's handler returned

    // Connected, physics still, nothing heard yet.
    bool begin()
    {
        if (!start())
            return false;
        // Physics is stopped so the block's words do not change between reading and checking.
        sim.setPhysicsRunning(false);
        // The log is cleared so that received()[0] is this test's first request.
        sim.clearReceived();
        return true;
    }

    // Zero when no action has been set.
    int opened() const { return window ? window->opened : 0; }

    // What the technician does in the Parameters window. A window the action leaves open would
    // hold the click for ever: it is closed here and the test fails instead.
    void onWindow(std::function<void(frmParameters &)> act)
    {
        // The old watcher is destroyed before the new one is made, so two never exist at once.
        window.reset();
        window = std::make_unique<WhenShown<frmParameters>>([this, act](frmParameters &w) {
            // Stamped before the action runs, so shownAt minus clickedAt is the request's wait
            // alone.
            shownAt = clock.nowMs();
            act(w);
            const bool leftOpen = w.isVisible();
            // The window is rejected before QVERIFY2, because QVERIFY2 returns from the callback
            // at once; otherwise the window would stay up and the click would never return.
            if (leftOpen)
                w.reject();
            QVERIFY2(!leftOpen, "the Parameters window was left open");
        });
    }

    void clickParameters()
    {
        // A disabled button fails here and returns before anything is clicked.
        QVERIFY(w->cmdParameters->isEnabled());
        // Cleared so an earlier opening's time cannot stand in for this one.
        shownAt = -1;
        clickedAt = clock.nowMs();
        // The click returns only once the window is closed and its work is done, so doneAt
        // includes any writes and their waits.
        w->cmdParameters->click();
        doneAt = clock.nowMs();
        run(30); // a late acknowledgement would land now
    }
};

// An unreadable file reads as empty bytes.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saves the controller's set through the window, then cancels: nothing is written to it.
// `reveal`: the access code shown, and so saved in clear.
bool saveFrom(Fixture &f, const QString &path, bool reveal = true)
{
    // Cancel follows Save, so the opening ends without a write.
    f.onWindow([reveal](frmParameters &w) {
        w.chkShowCode->setChecked(reveal);
        w.cmdSave->click();
        w.cmdCancel->click();
    });
    // The save dialog's answer is queued before the click that opens the window.
    f.dialogs.saveAnswers.enqueue(path);
    f.clickParameters();
    // A successful save means one opening, the file on disk, and no message shown.
    return f.opened() == 1 && QFile::exists(path) && f.dialogs.messages.isEmpty();
}

void loadAndUpload(Fixture &f, bool &leftOpen)
{
    // The caller queues the open dialog's answer after this call and before clicking. Load fills
    // the window from the file, then Upload tries to write it.
    f.onWindow([&leftOpen](frmParameters &w) {
        w.cmdLoad->click();
        w.cmdUpdate->click();
        leftOpen = w.isVisible();
        // A refused or declined Upload leaves the window up. It is cancelled here, so onWindow's
        // own check passes and `leftOpen` carries the fact to the test.
        if (leftOpen)
            w.cmdCancel->click();
    });
}

} // namespace

class TestParamsE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modifyWritesTheController()
    {
        Fixture f;
        QVERIFY(f.begin());
        // Set before the request, so the window must show what the controller holds now.
        f.sim.model().setWord(block::PulseDelay, 55);
        QString shownPulseDelay;
        f.onWindow([&](frmParameters &w) {
            shownPulseDelay = w.txtPara[6]->text();
            // Box 0 takes CoarseControlUp in tenths, so 4.5 is written as the stored 45, which is
            // checked below.
            w.txtPara[0]->setText("4.5");
            // Box 11 is PressurePumpOff, a whole number, 150.
            w.txtPara[11]->setText("150");
            // Combo index 2 is written as the SPFail byte 2.
            w.cmbSPFail->setCurrentIndex(2);
            w.cmdModify->click();
        });
        // Yes to the question that lists the changes: there are three, since box 6 was left as it
        // was.
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect("Settings modified successfully");
        f.clickParameters();

        QCOMPARE(f.opened(), 1);
        QCOMPARE(shownPulseDelay, "55");
        // The first command is the request for the block.
        QCOMPARE(f.commands().value(0), "?P");
        QCOMPARE(writes(f).size(), 1);
        QVERIFY(writes(f)[0].startsWith("*P1"));
        // The request waits its 200 ms though the reply came early; the write its 500 ms, and
        // the block is read back to check it, another 200 ms.
        QCOMPARE(f.shownAt - f.clickedAt, 200.0);
        QCOMPARE(f.doneAt - f.shownAt, 700.0);
        // The request, the write and the read-back.
        QCOMPARE(f.sim.received().size(), 3);
        // The write goes out 200 ms after the request, once the request's wait is over.
        QCOMPARE(f.sim.received()[1].msSinceStart - f.sim.received()[0].msSinceStart, qint64(200));
        QCOMPARE(f.sim.received()[2].command, QByteArray("?P"));
        QCOMPARE(f.sim.received()[2].msSinceStart - f.sim.received()[1].msSinceStart, qint64(500));
        QCOMPARE(f.dialogs.messages.size(), 2); // the changes asked about, then the outcome
        // The question counts the three changes and names the unit by its serial number.
        QVERIFY(f.dialogs.messages[0].text.startsWith("Modify writes 3 changes to unit A107:"));
        QCOMPARE(f.dialogs.messages[1].text, "Settings modified successfully");
        QCOMPARE(f.dialogs.messages[1].title, "Settings");
        QCOMPARE(f.dialogs.messages[1].icon, MsgIcon::Information);
        QCOMPARE(f.sim.model().word(block::CoarseControlUp), 45);
        QCOMPARE(f.sim.model().word(block::PressurePumpOff), 150);
        QCOMPARE(int(f.sim.model().byteAt(block::SPFail)), 2);
        // Box 6 was untouched in the window, so PulseDelay is written back as 55.
        QCOMPARE(f.sim.model().word(block::PulseDelay), 55);
    }

    void failingController()
    {
        Fixture f;
        QVERIFY(f.begin());
        const int before = f.sim.model().word(block::CoarseControlUp);
        f.onWindow([&](frmParameters &w) {
            // The failure starts only once the window is shown, so the request itself was answered
            // properly.
            f.sim.setFail(true);
            w.txtPara[0]->setText("7.5");
            w.cmdModify->click();
        });
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect("Settings modification failed");
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QCOMPARE(writes(f).size(), 1);
        // Only the write's 500 ms pass, because no read-back follows a refused write.
        QCOMPARE(f.doneAt - f.shownAt, 500.0);
        QCOMPARE(f.dialogs.messages.size(), 2);
        QCOMPARE(f.dialogs.messages[1].text, "Settings modification failed");
        QCOMPARE(f.dialogs.messages[1].title, "Settings");
        QCOMPARE(f.dialogs.messages[1].icon, MsgIcon::Exclamation);
        // The refused write left the word as it was.
        QCOMPARE(f.sim.model().word(block::CoarseControlUp), before);
    }

    void silentOnWrite()
    {
        Fixture f;
        QVERIFY(f.begin());
        f.onWindow([&](frmParameters &w) {
            // The controller goes silent from inside the window: the request was answered, but the
            // write and its read-back are not.
            f.sim.setSilent(true);
            w.txtPara[0]->setText("7.5");
            w.cmdModify->click();
        });
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect(QStringLiteral("The controller did not confirm the change. It may or may not have taken "
                                        "it; read the parameters again to check."));
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QCOMPARE(writes(f).size(), 1);
        // The whole wait, and a read-back that brings nothing either: the write is unconfirmed.
        QCOMPARE(f.doneAt - f.shownAt, 700.0);
        QCOMPARE(f.dialogs.messages.size(), 2);
        QCOMPARE(f.dialogs.messages[1].title, QStringLiteral("Settings"));
        QCOMPARE(f.dialogs.messages[1].icon, MsgIcon::Exclamation);
    }

    // A controller that does not answer: no window, and the technician is told.
    void noWindowWithoutAReply()
    {
        Fixture f;
        QVERIFY(f.begin());
        // The controller is silent before the click, so the request itself gets no answer.
        f.sim.setSilent(true);
        // This action never runs, since no window opens.
        f.onWindow([](frmParameters &w) { w.cmdCancel->click(); });
        f.dialogs.expect(QStringLiteral("The controller did not send its parameters."));
        f.clickParameters();
        QCOMPARE(f.opened(), 0);
        // The message comes after the request's whole 200 ms wait.
        QCOMPARE(f.doneAt - f.clickedAt, 200.0);
        QCOMPARE(f.commands(), QList<QByteArray>{"?P"});
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Parameters"));
        // No block is kept from a request that got nothing back.
        QVERIFY(!f.session->lastRead());
    }

    // A reply that comes but cannot be taken says why and opens the window for a restore: Modify
    // and Save off, Load on, Upload once a file of this model is loaded; it writes the whole file.
    void refusedReplyOpensForRestore_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("typedCode"); // the file hides the code; the technician types this
        const QString erased = "SPZero reads FFFF hex, at or above 8000, as erased memory does";
        // The reason quotes the character that is not a hex digit and its place in the reply.
        QTest::newRow("garbled") << "garbled" << "character 26 of the reply, \"G\", is not a hex digit" << QString();
        // A single word at 8000 hex is enough to refuse the whole block, with the same wording as
        // erased memory.
        QTest::newRow("a word at 0x8000") << "8000" << "SPSpan reads 8000 hex, at or above 8000, as erased memory does"
                                          << QString();
        QTest::newRow("erased memory") << "erased" << erased << QString();
        // The same erased memory, but this time the file was saved with the code hidden.
        QTest::newRow("erased, the file hides the code") << "erased" << erased << "unit's";
    }
    void refusedReplyOpensForRestore()
    {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        QFETCH(QString, typedCode);
        Fixture f;
        QVERIFY(f.begin());
        QTemporaryDir dir;
        const QString path = dir.filePath("unit.txt");
        // The writable part of the block as it was saved, which the upload must bring back.
        const QByteArray sound = f.sim.model().parameterBlock().left(block::Writable);
        // The code is shown, and so saved in clear, only when the row has no code to type.
        QVERIFY(saveFrom(f, path, typedCode.isEmpty()));
        QCOMPARE(readBytes(path).contains("'pswd': '****'"), !typedCode.isEmpty());
        QVERIFY(f.session->lastRead());
        // The set the file was saved from, kept to check the window and the restored unit.
        const ParameterSet saved = f.session->lastRead()->set;

        f.sim.model().setWord(block::PulseDelay, 99); // what the restore has to undo
        f.sim.model().setWord(block::PressurePumpOff, 150);
        if (fault == "garbled") {
            // Every reply is garbled while this is on, including the read-back after the upload.
            f.sim.setCorrupt(true);
        } else if (fault == "8000") {
            // Only SPSpan is spoiled; the rest of the block reads as before.
            f.sim.model().setWord(block::SPSpan, 0x8000);
        } else {
            // Every writable byte is set to FF, so SPZero reads FFFF hex.
            for (int b = 0; b < block::Writable; ++b)
                f.sim.model().setByte(b, 0xFF);
        }

        // Each flag starts opposite to what is expected, so an action that never ran fails the
        // checks.
        bool modify = true, save = true, load = false, uploadBefore = true, uploadAfter = false;
        QStringList shownBefore, shownAfter;
        f.onWindow([&](frmParameters &w) {
            modify = w.cmdModify->isEnabled();
            save = w.cmdSave->isEnabled();
            load = w.cmdLoad->isEnabled();
            uploadBefore = w.cmdUpdate->isEnabled();
            shownBefore = boxes(w);
            // Load takes the path queued in openAnswers below.
            w.cmdLoad->click();
            shownAfter = boxes(w);
            uploadAfter = w.cmdUpdate->isEnabled();
            if (!typedCode.isEmpty()) {
                // Refused with the reason until the code is typed; nothing goes out meanwhile.
                w.cmdUpdate->click();
                QVERIFY(w.isVisible());
                // The code typed is the saved set's, in the form PasswordText writes it.
                w.txtPassWord->setText(PasswordText(saved));
            }
            w.cmdUpdate->click();
        });
        // The refusal message is a fixed opening, the row's reason, and a fixed closing.
        const QString refused = "The controller's parameters could not be read: " + why +
                                ".\n\nModify is not available; a saved parameter file can be loaded and uploaded.";
        // Replies still garbled cannot be read back to check the upload.
        f.dialogs.expect(refused);
        if (!typedCode.isEmpty())
            f.dialogs.expect("The file hides the access code (****), and the controller's own could not be read: type "
                             "the unit's four-digit code in the Password box, then Upload again. Nothing was sent.");
        // The erased and 8000 faults sit in the block, which the upload overwrites, so their
        // read-back parses; only garbled replies keep the caveat.
        f.dialogs.expect(fault == "garbled"
                                             ? "Settings modified successfully, but they could not be read back to "
                                               "check; read the parameters again to check."
                                             : "Settings modified successfully");
        f.dialogs.openAnswers.enqueue(path);
        f.clickParameters();

        QCOMPARE(f.opened(), 1);
        // The refusal, the hidden-code message when the row has one, and the outcome; no question
        // is asked before this upload.
        QCOMPARE(f.dialogs.messages.size(), typedCode.isEmpty() ? 2 : 3);
        QCOMPARE(f.dialogs.messages[0].title, "Parameters");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
        QCOMPARE(f.shownAt - f.clickedAt, 200.0); // the message came after the whole request wait
        QVERIFY(!modify);
        QVERIFY(!save);
        QVERIFY(load);
        QVERIFY(!uploadBefore);
        QVERIFY(uploadAfter);
        // A refused reply leaves every box empty.
        QCOMPARE(shownBefore, QStringList(ParaCount, QString()));
        // Box 6 shows the file's PulseDelay, 40, not the 99 the unit now holds.
        QCOMPARE(shownAfter[6], "40");
        QCOMPARE(shownAfter[11], format0(saved.PressurePumpOff));
        QCOMPARE(writes(f).size(), 1);
        // Upload writes the whole file.
        QVERIFY(writes(f)[0].startsWith("*P2"));
        QCOMPARE(f.sim.model().parameterBlock().left(block::Writable), sound); // the unit as it was saved

        // Restored: the next request is taken, and Modify is back.
        f.sim.setCorrupt(false);
        bool modifyNext = false;
        f.onWindow([&](frmParameters &w) {
            modifyNext = w.cmdModify->isEnabled();
            w.cmdCancel->click();
        });
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QVERIFY(modifyNext);
        // The block read now is the one the file was saved from.
        QCOMPARE(f.session->lastRead()->set, saved);
        // This opening shows no new message.
        QCOMPARE(f.dialogs.messages.size(), typedCode.isEmpty() ? 2 : 3);
    }

    // Upload writes only what Modify would take: a whole number within the field's limits.
    void uploadChecksTheFile_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("refusedKey"); // empty: written
        // An exponent is read as its value: 8e2 is 800, a whole number within SPZero's limits, so
        // it is written.
        QTest::newRow("8e2 is 800 for SPZero") << QByteArray("'SPZero': '800'") << QByteArray("'SPZero': '8e2'") << "";
        // The same 800 is above PulseDelay's limit of 175, so it is refused.
        QTest::newRow("8e2 is 800, above PulseDelay's 175")
            << QByteArray("'PulseDelay': '40'") << QByteArray("'PulseDelay': '8e2'") << "PulseDelay";
        QTest::newRow("1e300") << QByteArray("'SPSpan': '4000'") << QByteArray("'SPSpan': '1e300'") << "SPSpan";
        QTest::newRow("CoarseControlUp 30000")
            << QByteArray("'CoarseControlUp': '30'") << QByteArray("'CoarseControlUp': '30000'") << "CoarseControlUp";
        QTest::newRow("PulseDelay 9999") << QByteArray("'PulseDelay': '40'") << QByteArray("'PulseDelay': '9999'")
                                         << "PulseDelay";
        // A blank inside the digits gets the value refused.
        QTest::newRow("text after a number") << QByteArray("'PVZero': '800'") << QByteArray("'PVZero': '8 00'") << "PVZero";
    }
    void uploadChecksTheFile()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, refusedKey);
        Fixture f;
        QVERIFY(f.begin());
        QTemporaryDir dir;
        const QString path = dir.filePath("unit.txt");
        QVERIFY(saveFrom(f, path));
        QVERIFY(editFile(path, from, to));
        // Changed on the unit after saving, so a written file shows 800 and a refused one leaves
        // 123.
        f.sim.model().setWord(block::SPZero, 123);
        // The log is cleared here, so commands() below holds only the upload's opening.
        f.sim.clearReceived();

        bool leftOpen = false;
        loadAndUpload(f, leftOpen);
        f.dialogs.openAnswers.enqueue(path);
        if (refusedKey.isEmpty()) {
            // Yes to the confirmation that Upload asks for before writing.
            f.dialogs.questionAnswers.enqueue(true);
            f.dialogs.expect("Settings modified successfully");
        } else {
            f.dialogs.expect("The file's value for " + refusedKey + " cannot be written to the controller; nothing was sent.");
        }
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        // A refused file gets only its reason, and no question is asked.
        QCOMPARE(f.dialogs.messages.size(), refusedKey.isEmpty() ? 2 : 1);
        if (refusedKey.isEmpty()) {
            QVERIFY(!leftOpen);
            QCOMPARE(writes(f).size(), 1);
            QCOMPARE(f.sim.model().word(block::SPZero), 800);
        } else {
            QVERIFY(leftOpen);
            // Only this opening's request went out, because one refused value stops the whole
            // file.
            QCOMPARE(f.commands(), QList<QByteArray>{"?P"});
            QCOMPARE(f.sim.model().word(block::SPZero), 123);
        }
    }

    // Another unit's file: asked first; No writes nothing and leaves the window open.
    void uploadOfAnotherUnitsFile_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void uploadOfAnotherUnitsFile()
    {
        QFETCH(bool, yes);
        Fixture f;
        QVERIFY(f.begin());
        QTemporaryDir dir;
        const QString path = dir.filePath("other.txt");
        QVERIFY(saveFrom(f, path));
        // The connected unit's own serial number, which the saved file holds.
        const QByteArray serial = f.session->unit().SerialNo.toLatin1();
        QVERIFY(editFile(path, "'SerialNo': '" + serial + "'", "'SerialNo': 'X999'"));
        // SPZero is changed too, so a write shows on the unit.
        QVERIFY(editFile(path, "'SPZero': '800'", "'SPZero': '812'"));
        f.sim.clearReceived();

        bool leftOpen = false;
        loadAndUpload(f, leftOpen);
        f.dialogs.openAnswers.enqueue(path);
        // The answer to the another-unit question, which comes first.
        f.dialogs.questionAnswers.enqueue(yes);
        if (yes)
            f.dialogs.expect("Settings modified successfully");
        f.clickParameters();
        QVERIFY(f.dialogs.messages.value(0).text.startsWith(
            "The file was saved from unit X999. Write its settings and calibration into unit " + f.session->unit().SerialNo + "?"));
        QCOMPARE(f.dialogs.messages.value(0).icon, MsgIcon::Question);
        // The queued answer was taken, so the question was asked.
        QVERIFY(f.dialogs.questionAnswers.isEmpty());
        // When declined, the window stays open and loadAndUpload cancels it.
        QCOMPARE(leftOpen, !yes);
        QCOMPARE(writes(f).size(), yes ? 1 : 0);
        QCOMPARE(f.sim.model().word(block::SPZero), yes ? 812 : 800);
        QCOMPARE(f.dialogs.messages.size(), yes ? 2 : 1);
    }

    void cancelSendsNothing()
    {
        Fixture f;
        QVERIFY(f.begin());
        f.onWindow([](frmParameters &w) {
            // Typed and then discarded by the cancel.
            w.txtPara[0]->setText("9.9");
            w.cmdCancel->click();
        });
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QCOMPARE(f.shownAt - f.clickedAt, 200.0);
        QCOMPARE(f.doneAt, f.shownAt); // nothing awaited after a cancel
        // Only the request went out, because a cancel writes nothing.
        QCOMPARE(f.commands(), QList<QByteArray>{"?P"});
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Save in one opening, Load and Upload in the next: the file's values reach the controller.
    void saveLoadUpload()
    {
        Fixture f;
        QVERIFY(f.begin());
        QTemporaryDir dir;
        const QString path = dir.filePath("controller.txt");
        // Kept to compare with the window of the next opening.
        frmParameters *first = nullptr;
        f.onWindow([&](frmParameters &w) {
            first = &w;
            w.cmdSave->click();
            w.cmdCancel->click();
        });
        f.dialogs.saveAnswers.enqueue(path);
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        // The save dialog was asked exactly once.
        QCOMPARE(f.dialogs.saveCalls, 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // The file holds each key and value in single quotes, the model among them.
        QVERIFY(text.contains("'ModelNo': '" + f.session->unit().ModelNo.toLatin1() + "'"));
        QVERIFY(text.contains("'PulseDelay': '40'"));
        // Edited by hand to 120, which is within PulseDelay's limit of 175.
        text.replace("'PulseDelay': '40'", "'PulseDelay': '120'");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();

        frmParameters *second = nullptr;
        bool uploadBeforeLoad = true, uploadAfterLoad = false;
        QString loadedPulseDelay;
        f.onWindow([&](frmParameters &w) {
            second = &w;
            // Upload is off until a file is loaded.
            uploadBeforeLoad = w.cmdUpdate->isEnabled();
            w.cmdLoad->click();
            loadedPulseDelay = w.txtPara[6]->text();
            uploadAfterLoad = w.cmdUpdate->isEnabled();
            w.cmdUpdate->click();
        });
        f.dialogs.openAnswers.enqueue(path);
        // Yes to the confirmation before the upload.
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect("Settings modified successfully");
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QCOMPARE(f.dialogs.openCalls, 1);
        QVERIFY(!uploadBeforeLoad);
        QCOMPARE(loadedPulseDelay, "120");
        QVERIFY(uploadAfterLoad);
        QCOMPARE(first, second); // one window object for the whole run
        QCOMPARE(writes(f).size(), 1);
        QVERIFY(writes(f)[0].startsWith("*P2"));
        QCOMPARE(f.doneAt - f.shownAt, 700.0); // the write's wait and the read-back's
        QCOMPARE(f.dialogs.messages.size(), 2);
        QCOMPARE(f.dialogs.messages[1].text, "Settings modified successfully");
        QCOMPARE(f.sim.model().word(block::PulseDelay), 120);
    }

    // The session keeps the block read before a write; Restore Previous lists what it puts back,
    // asks, writes the whole block and reads it back. Declined, nothing goes out.
    void restorePrevious_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("restored") << true;
        QTest::newRow("declined") << false;
    }
    void restorePrevious()
    {
        QFETCH(bool, yes);
        Fixture f;
        QVERIFY(f.begin());
        const QByteArray before = f.sim.model().parameterBlock().left(block::Writable);
        bool restoreAtFirst = true;
        f.onWindow([&](frmParameters &w) {
            // Restore is off before this session has written anything to the unit.
            restoreAtFirst = w.cmdRestore->isEnabled();
            // Box 6 is PulseDelay.
            w.txtPara[6]->setText("77");
            w.cmdModify->click();
        });
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect("Settings modified successfully");
        f.clickParameters();
        QVERIFY(!restoreAtFirst); // nothing written to this unit yet
        QCOMPARE(f.sim.model().word(block::PulseDelay), 77);

        // Cleared so the restore's commands and messages are counted on their own.
        f.sim.clearReceived();
        f.dialogs.messages.clear();
        bool restoreAfter = false;
        f.onWindow([&](frmParameters &w) {
            restoreAfter = w.cmdRestore->isEnabled();
            w.cmdRestore->click();
            // A declined restore leaves the window open, so it is cancelled here to let the click
            // return.
            if (w.isVisible())
                w.cmdCancel->click();
        });
        f.dialogs.questionAnswers.enqueue(yes);
        if (yes)
            f.dialogs.expect("Settings modified successfully");
        f.clickParameters();
        QVERIFY(restoreAfter);
        // The question names the field by its display name and gives the change as the current
        // value, an arrow, then the value put back, here 77 and 40.
        QCOMPARE(f.dialogs.messages.value(0).text,
                 QString::fromUtf8("Restore Previous writes 1 change to unit A107:\n\nPulse Delay: 77 \u2192 40\n\nWrite them?"));
        if (yes) {
            QCOMPARE(writes(f).size(), 1);
            QVERIFY(writes(f)[0].startsWith("*P2"));
            // The restore ends with a read-back.
            QCOMPARE(f.sim.received().last().command, QByteArray("?P")); // read back
            // The block is back to what it held before the Modify.
            QCOMPARE(f.sim.model().parameterBlock().left(block::Writable), before);
        } else {
            QCOMPARE(writes(f).size(), 0);
            // When declined, the Modify's 77 stays.
            QCOMPARE(f.sim.model().word(block::PulseDelay), 77);
        }
    }
};

// QTEST_MAIN, since the window and its widgets need a full application object.
QTEST_MAIN(TestParamsE2E)
#include "test_params_e2e.moc"
