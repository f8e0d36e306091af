// A simulated controller says so: the main window's banner and port, every window's title,
// and what is written from it (record trailer, parameter file, CSV and PNG exports); a unit in
// the field shows and writes none of it.
#include "app/frm_main.h"
#include "print/commissioning_record.h"
#include "print/record_writer.h"
#include "report/export_marks.h"
#include "report/record_file.h"
#include "support/main_fixture.h"
#include "support/when_shown.h"
#include "ui/frm_parameters.h"
#include "ui/png_export.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace trellmar;
using namespace trellmar::test;

namespace {

struct Demo : MainFixture {
    // Loads the main window on the simulator's device, marked simulated or not.
    bool begin(bool simulated)
    {
        w.reset();
        PortTable table = PortTable::fromDevices({sim.device()});
        if (simulated)
            table.markSimulated(sim.device());
        session = std::make_unique<ControllerSession>(clock, line, table);
        w = std::make_unique<frmMain>(*session, dialogs);
        w->Form_Load();
        return w->LinkFlags.Connected;
    }
};

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDemoMarks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void marks_data()
    {
        QTest::addColumn<bool>("simulated");
        QTest::newRow("simulated controller") << true;
        QTest::newRow("unit in the field") << false;
    }
    void marks()
    {
        QFETCH(bool, simulated);
        Demo f;
        QVERIFY(f.begin(simulated));
        f.w->show();
        const QString suffix = SimulationTitles::Suffix;

        QCOMPARE(f.w->lblSimulated->isVisibleTo(f.w.get()), simulated);
        QCOMPARE(f.w->lblSimulated->text(), "Simulated controller");
        QCOMPARE(f.w->windowTitle(), simulated ? "Trellmar" + suffix : QStringLiteral("Trellmar"));
        QCOMPARE(f.w->lblUSB->text(), simulated ? "Simulated port: 1" : "USB Port: 1");

        // Any window that opens, and a title set later, is marked as well.
        QDialog other;
        other.setWindowTitle("Report");
        other.show();
        QCOMPARE(other.windowTitle(), simulated ? "Report" + suffix : QStringLiteral("Report"));
        other.setWindowTitle("Signature Test");
        QCOMPARE(other.windowTitle(), simulated ? "Signature Test" + suffix : QStringLiteral("Signature Test"));
        other.close();

        // The record file's trailer.
        f.session->recorder.start(QStringLiteral("REC"));
        QCOMPARE(f.rec().info.simulated, simulated);
        QTemporaryDir dir;
        const QString record = dir.filePath("rec.txt");
        f.run(1000);
        QString why;
        QVERIFY2(f.session->recorder.save(record, &why), qPrintable(why));
        QCOMPARE(readBytes(record).contains("simulated=yes"), simulated);
        f.session->recorder.stop();

        // A parameter file saved from the window, and the window's title while it is open.
        QString title;
        WhenShown<frmParameters> hook([&](frmParameters &p) {
            title = p.windowTitle();
            p.cmdSave->click();
            p.cmdCancel->click();
        });
        const QString params = dir.filePath("unit.txt");
        f.dialogs.saveAnswers.enqueue(params);
        f.w->cmdParameters->click();
        QCOMPARE(hook.opened, 1);
        QCOMPARE(title, simulated ? "Parameter List" + suffix : QStringLiteral("Parameter List"));
        QCOMPARE(readBytes(params).contains(", 'Simulated': 'yes'}"), simulated);
        QVERIFY(readBytes(params).contains("'pswd': '****'"));
    }

    // The commissioning record names a simulated controller on every page's header.
    void commissioningRecord()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        for (bool simulated : {true, false}) {
            CommissioningRecord r;
            r.unit = Identity{QStringLiteral("V213"), QStringLiteral("EH40-1200"), QStringLiteral("A107")};
            r.simulated = simulated;
            r.made = QDateTime(QDate(2026, 12, 13), QTime(9, 0));
            const QString pdf = dir.filePath(simulated ? "sim.pdf" : "unit.pdf");
            QFile out(pdf);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(commissioningRecordPdf(r));
            out.close();
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            QVERIFY(p.waitForFinished(60000));
            const QString text = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(text.contains("A107"), qPrintable(text));
            QCOMPARE(text.contains("SIMULATED CONTROLLER"), simulated);
        }
    }

    // CSV: a last column on every data row, comments and blank lines left as they are.
    void csvColumn_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QByteArray>("marked");
        QTest::newRow("rows") << QByteArray("a,b\r\n1,2\r\n3,4\r\n") << QByteArray("a,b,simulated\r\n1,2,yes\r\n3,4,yes\r\n");
        QTest::newRow("no last end of line") << QByteArray("a\r\n1") << QByteArray("a,simulated\r\n1,yes");
        QTest::newRow("comments") << QByteArray("a\r\n1\r\n# how\r\n\r\n") << QByteArray("a,simulated\r\n1,yes\r\n# how\r\n\r\n");
        QTest::newRow("header only") << QByteArray("a,b\r\n") << QByteArray("a,b,simulated\r\n");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void csvColumn()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QByteArray, marked);
        QCOMPARE(csvMarkedSimulated(csv, "\r\n"), marked);
    }

    // PNG: a caption a person sees and a text chunk a program reads; a unit's image unchanged.
    void png()
    {
        QImage chart(400, 300, QImage::Format_RGB32);
        chart.fill(Qt::white);
        for (bool simulated : {true, false}) {
            QByteArray bytes = pngBytes(chart, simulated);
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer, "PNG");
            const QImage back = reader.read();
            QVERIFY(!back.isNull());
            QCOMPARE(back.text("Simulated"), simulated ? "yes" : "");
            QCOMPARE(back.pixelColor(2, 2) != QColor(Qt::white), simulated); // the caption's corner
            QCOMPARE(back.pixelColor(399, 299), QColor(Qt::white));
        }
    }
};

QTEST_MAIN(TestDemoMarks)
#include "test_demo_marks.moc"
