// The Parameters button against the simulated controller: request, window, write and outcome.
#include "params/frm_parameters.h"
#include "params/parameter_codec.h"
#include "support/main_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace trellmar;
using namespace trellmar::test;
namespace block = sim::block;

namespace {

// Acts on the Parameters window once it shows modally; the handler is suspended meanwhile.
class WhenOpen {
public:
    explicit WhenOpen(std::function<void(frmParameters &)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *w = qobject_cast<frmParameters *>(QApplication::activeModalWidget());
            if (!w)
                return;
            m_timer.stop();
            ++opened;
            m_act(*w);
        });
        m_timer.start();
    }
    int opened = 0;

private:
    std::function<void(frmParameters &)> m_act;
    QTimer m_timer;
};

QList<QByteArray> writes(const MainFixture &f)
{
    QList<QByteArray> out;
    for (const QByteArray &c : f.commands())
        if (c.startsWith("*P"))
            out << c;
    return out;
}

struct Fixture : MainFixture {
    Fixture()
    {
        // Discovery's 50 ms identity wait can be missed on a loaded machine: try a fresh window.
        bool connected = start();
        for (int attempt = 0; !connected && attempt < 3 && sim.isRunning(); ++attempt) {
            w.reset();
            pump(100);
            w = std::make_unique<frmMain>(m, dialogs, PortTable::fromDevices({sim.devicePath()}));
            w->Form_Load();
            connected = w->LinkFlags.Connected;
        }
        if (!connected)
            qFatal("the simulated controller was not found");
        sim.setPhysicsRunning(false);
        sim.clearReceived();
    }
    void clickParameters()
    {
        QVERIFY(w->cmdParameters->isEnabled());
        w->cmdParameters->click();
        pump(30); // let a late acknowledgement land before the test looks
    }
};

} // namespace

class TestParamsE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modifyWritesTheController()
    {
        Fixture f;
        f.sim.model().setWord(block::PulseDelay, 55);
        QString shownPulseDelay;
        WhenOpen open([&](frmParameters &w) {
            shownPulseDelay = w.txtPara[6]->text();
            w.txtPara[0]->setText("4.5");
            w.txtPara[11]->setText("150");
            w.cmbSPFail->setCurrentIndex(2);
            w.cmdModify->click();
        });
        f.clickParameters();

        QCOMPARE(open.opened, 1);
        QCOMPARE(shownPulseDelay, "55");
        QCOMPARE(f.commands().value(0), "?P");
        QCOMPARE(writes(f), QList<QByteArray>{f.m.ParameterCommand});
        QVERIFY(f.m.ParameterCommand.startsWith("*P1"));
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
        const int before = f.sim.model().word(block::CoarseControlUp);
        WhenOpen open([&](frmParameters &w) {
            f.sim.setFail(true);
            w.txtPara[0]->setText("7.5");
            w.cmdModify->click();
        });
        f.clickParameters();
        QCOMPARE(writes(f).size(), 1);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, "Settings modification failed");
        QCOMPARE(f.dialogs.messages[0].title, "Settings");
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
        QCOMPARE(f.sim.model().word(block::CoarseControlUp), before);
    }

    void silentOnWrite()
    {
        Fixture f;
        WhenOpen open([&](frmParameters &w) {
            f.sim.setSilent(true);
            w.cmdModify->click();
        });
        f.clickParameters();
        QCOMPARE(writes(f).size(), 1);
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
        f.m.Parameters.PulseDelay = 77;
        if (silent)
            f.sim.setSilent(true);
        else
            f.sim.setCorrupt(true);
        WhenOpen open([](frmParameters &w) { w.cmdCancel->click(); });
        f.clickParameters();
        QCOMPARE(open.opened, 0);
        QCOMPARE(f.commands(), QList<QByteArray>{"?P"});
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.m.Parameters.PulseDelay, 77); // a refused reply leaves the set alone
    }

    void cancelSendsNothing()
    {
        Fixture f;
        WhenOpen open([](frmParameters &w) {
            w.txtPara[0]->setText("9.9");
            w.cmdCancel->click();
        });
        f.clickParameters();
        QCOMPARE(open.opened, 1);
        QCOMPARE(f.commands(), QList<QByteArray>{"?P"});
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Save in one opening, Load and Upload in the next: the file's values reach the controller.
    void saveLoadUpload()
    {
        Fixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath("controller.txt");
        frmParameters *first = nullptr;
        {
            WhenOpen open([&](frmParameters &w) {
                first = &w;
                f.dialogs.saveAnswers.enqueue(path);
                w.cmdSave->click();
                w.cmdCancel->click();
            });
            f.clickParameters();
        }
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
        WhenOpen open([&](frmParameters &w) {
            second = &w;
            QVERIFY(!w.cmdUpdate->isEnabled());
            f.dialogs.openAnswers.enqueue(path);
            w.cmdLoad->click();
            QCOMPARE(w.txtPara[6]->text(), "120");
            QVERIFY(w.cmdUpdate->isEnabled());
            w.cmdUpdate->click();
        });
        f.clickParameters();
        QCOMPARE(first, second); // one window object for the whole run
        QCOMPARE(writes(f).size(), 1);
        QVERIFY(writes(f)[0].startsWith("*P2"));
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, "Settings modified successfully");
        QCOMPARE(f.sim.model().word(block::PulseDelay), 120);
    }
};

QTEST_MAIN(TestParamsE2E)
#include "test_params_e2e.moc"
