// The Parameters button against the simulated controller: request, window, write and outcome.
#include "params/frm_parameters.h"
#include "params/parameter_codec.h"
#include "support/main_fixture.h"
#include "support/when_shown.h"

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

QList<QByteArray> writes(const MainFixture &f)
{
    QList<QByteArray> out;
    for (const QByteArray &c : f.commands())
        if (c.startsWith("*P"))
            out << c;
    return out;
}

struct Fixture : MainFixture {
    std::unique_ptr<WhenShown<frmParameters>> window;
    double clickedAt = -1; // when Parameters was clicked
    double shownAt = -1;   // when the window showed, the "?P" wait over
    double doneAt = -1;    // when the click's handler returned

    // Connected, physics still, nothing heard yet.
    bool begin()
    {
        if (!start())
            return false;
        sim.setPhysicsRunning(false);
        sim.clearReceived();
        return true;
    }

    int opened() const { return window ? window->opened : 0; }

    // What the technician does in the Parameters window. A window the action leaves open would
    // hold the click for ever: it is closed here and the test fails instead.
    void onWindow(std::function<void(frmParameters &)> act)
    {
        window.reset();
        window = std::make_unique<WhenShown<frmParameters>>([this, act](frmParameters &w) {
            shownAt = clock.nowMs();
            act(w);
            const bool leftOpen = w.isVisible();
            if (leftOpen)
                w.reject();
            QVERIFY2(!leftOpen, "the Parameters window was left open");
        });
    }

    void clickParameters()
    {
        QVERIFY(w->cmdParameters->isEnabled());
        shownAt = -1;
        clickedAt = clock.nowMs();
        w->cmdParameters->click();
        doneAt = clock.nowMs();
        run(30); // a late acknowledgement would land now
    }
};

} // namespace

class TestParamsE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modifyWritesTheController()
    {
        Fixture f;
        QVERIFY(f.begin());
        f.sim.model().setWord(block::PulseDelay, 55);
        QString shownPulseDelay;
        f.onWindow([&](frmParameters &w) {
            shownPulseDelay = w.txtPara[6]->text();
            w.txtPara[0]->setText("4.5");
            w.txtPara[11]->setText("150");
            w.cmbSPFail->setCurrentIndex(2);
            w.cmdModify->click();
        });
        f.dialogs.expect("Settings modified successfully");
        f.clickParameters();

        QCOMPARE(f.opened(), 1);
        QCOMPARE(shownPulseDelay, "55");
        QCOMPARE(f.commands().value(0), "?P");
        QCOMPARE(writes(f), QList<QByteArray>{f.m.ParameterCommand});
        QVERIFY(f.m.ParameterCommand.startsWith("*P1"));
        // The request waits its 200 ms though the reply came early; the write its 500 ms.
        QCOMPARE(f.shownAt - f.clickedAt, 200.0);
        QCOMPARE(f.doneAt - f.shownAt, 500.0);
        QCOMPARE(f.sim.received().size(), 2);
        QCOMPARE(f.sim.received()[1].msSinceStart - f.sim.received()[0].msSinceStart, qint64(200));
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, "Settings modified successfully");
        QCOMPARE(f.dialogs.messages[0].title, "Settings");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Information);
        QCOMPARE(f.sim.model().word(block::CoarseControlUp), 45);
        QCOMPARE(f.sim.model().word(block::PressurePumpOff), 150);
        QCOMPARE(int(f.sim.model().byteAt(block::SPFail)), 2);
        QCOMPARE(f.sim.model().word(block::PulseDelay), 55);
    }

    void failingController()
    {
        Fixture f;
        QVERIFY(f.begin());
        const int before = f.sim.model().word(block::CoarseControlUp);
        f.onWindow([&](frmParameters &w) {
            f.sim.setFail(true);
            w.txtPara[0]->setText("7.5");
            w.cmdModify->click();
        });
        f.dialogs.expect("Settings modification failed");
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QCOMPARE(writes(f).size(), 1);
        QCOMPARE(f.doneAt - f.shownAt, 500.0);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, "Settings modification failed");
        QCOMPARE(f.dialogs.messages[0].title, "Settings");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
        QCOMPARE(f.sim.model().word(block::CoarseControlUp), before);
    }

    void silentOnWrite()
    {
        Fixture f;
        QVERIFY(f.begin());
        f.onWindow([&](frmParameters &w) {
            f.sim.setSilent(true);
            w.cmdModify->click();
        });
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QCOMPARE(writes(f).size(), 1);
        QCOMPARE(f.doneAt - f.shownAt, 500.0); // the whole wait, then nothing is said
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // No window when the request gets no usable reply, and nothing else is said or sent.
    void noWindowWithoutAReply_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent controller") << true;
        QTest::newRow("reply with a non-hex digit") << false;
    }
    void noWindowWithoutAReply()
    {
        QFETCH(bool, silent);
        Fixture f;
        QVERIFY(f.begin());
        f.m.Parameters.PulseDelay = 77;
        if (silent)
            f.sim.setSilent(true);
        else
            f.sim.setCorrupt(true);
        f.onWindow([](frmParameters &w) { w.cmdCancel->click(); });
        f.clickParameters();
        QCOMPARE(f.opened(), 0);
        QCOMPARE(f.doneAt - f.clickedAt, 200.0);
        QCOMPARE(f.commands(), QList<QByteArray>{"?P"});
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.m.Parameters.PulseDelay, 77); // a refused reply leaves the set alone
    }

    void cancelSendsNothing()
    {
        Fixture f;
        QVERIFY(f.begin());
        f.onWindow([](frmParameters &w) {
            w.txtPara[0]->setText("9.9");
            w.cmdCancel->click();
        });
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QCOMPARE(f.shownAt - f.clickedAt, 200.0);
        QCOMPARE(f.doneAt, f.shownAt); // nothing awaited after a cancel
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
        frmParameters *first = nullptr;
        f.onWindow([&](frmParameters &w) {
            first = &w;
            w.cmdSave->click();
            w.cmdCancel->click();
        });
        f.dialogs.saveAnswers.enqueue(path);
        f.clickParameters();
        QCOMPARE(f.opened(), 1);
        QCOMPARE(f.dialogs.saveCalls, 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        QVERIFY(text.contains("'ModelNo': '" + f.m.ModelNo.toLatin1() + "'"));
        QVERIFY(text.contains("'PulseDelay': '40'"));
        text.replace("'PulseDelay': '40'", "'PulseDelay': '120'");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();

        frmParameters *second = nullptr;
        bool uploadBeforeLoad = true, uploadAfterLoad = false;
        QString loadedPulseDelay;
        f.onWindow([&](frmParameters &w) {
            second = &w;
            uploadBeforeLoad = w.cmdUpdate->isEnabled();
            w.cmdLoad->click();
            loadedPulseDelay = w.txtPara[6]->text();
            uploadAfterLoad = w.cmdUpdate->isEnabled();
            w.cmdUpdate->click();
        });
        f.dialogs.openAnswers.enqueue(path);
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
        QCOMPARE(f.doneAt - f.shownAt, 500.0);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, "Settings modified successfully");
        QCOMPARE(f.sim.model().word(block::PulseDelay), 120);
    }
};

QTEST_MAIN(TestParamsE2E)
#include "test_params_e2e.moc"
