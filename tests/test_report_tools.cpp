// The report window as a tuning instrument: the step table, a row shown with its marks,
// zoom and pan with the wheel, the middle button, the scroll bar and Fit, the exports and
// the comparison with a second recording.
#include "core/recording.h"
#include "kit/picture_canvas.h"
#include "kit/widget_kit.h"
#include "ui/cursor_line.h"
#include "ui/frm_history.h"
#include "ui/frm_step_response.h"
#include "core/numbers.h"
#include "report/record_file.h"
#include "report/step_analysis.h"
#include "support/files.h"
#include "support/main_fixture.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <cmath>
#include <memory>

using namespace trellmar;
using namespace trellmar::test;

namespace {

// SP steps at the given samples to the given values; PV follows as a first-order lag of
// `tau` seconds after 0.5 s, in tenths of a percent.
std::vector<RecSample> recording(int n, const QList<QPair<int, double>> &stepsAt, double tau = 1.0)
{
    const double sp0 = 20;
    std::vector<RecSample> s(static_cast<size_t>(n));
    double sp = sp0, from = sp0, pv = sp0;
    int at = -1000;
    for (int i = 0; i < n; ++i) {
        for (const auto &st : stepsAt)
            if (st.first == i) {
                from = pv;
                sp = st.second;
                at = i;
            }
        const double t = (i - at) * 0.1;
        pv = t < 0.5 ? from : from + (sp - from) * (1 - std::exp(-(t - 0.5) / tau));
        s[size_t(i)] = {float(sp), float(std::round(pv * 10) / 10)};
    }
    return s;
}

QByteArray fileText(const std::vector<RecSample> &s)
{
    return recordFileText(s.data(), int32_t(s.size()));
}

struct Report {
    ScriptedDialogs dialogs;
    std::unique_ptr<frmHistory> w;

    explicit Report(const std::vector<RecSample> &s)
    {
        w = std::make_unique<frmHistory>(dialogs);
        w->recording.samples = s;
        w->Form_Load();
    }
    frmHistory &shown()
    {
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("report window not exposed");
        return *w;
    }
};

QPoint pixelOf(const PictureBox &pic, double x, double y) { return pic.toPixels(x, y).toPoint(); }

void wheel(QWidget *w, QPoint at, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

void mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void clickRow(QTableWidget *t, int row)
{
    const QRect cell = t->visualRect(t->model()->index(row, 0));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
}

// True when some pixel of the chart has colour c.
bool chartHas(const QImage &img, Rgb c)
{
    const QRgb want = qRgb(c.r, c.g, c.b);
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xffffff) == (want & 0xffffff))
                return true;
    }
    return false;
}

// Pixels of a trace colour outside the plot area: none may be.
int traceOutsidePlot(const PictureBox &pic)
{
    const QImage &img = pic.image();
    const QRect plot = QRectF(pic.toPixels(chart::Left, chart::Top), pic.toPixels(chart::Right, chart::Bottom))
                           .toAlignedRect()
                           .adjusted(-1, -1, 1, 1);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (!plot.contains(x, y) && (c == qcolor(ReportColour::SPTrace) || c == qcolor(ReportColour::PVTrace)))
                ++n;
        }
    return n;
}

// The rightmost pixel column holding a trace colour.
int rightmostTrace(const QImage &img)
{
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(x, y);
            if (c == qcolor(ReportColour::SPTrace) || c == qcolor(ReportColour::PVTrace))
                return x;
        }
    return -1;
}

// Three steps: 20 -> 40 at 10 s, 40 -> 70 at 30 s, 70 -> 30 at 50 s; 70 s in all.
const QList<QPair<int, double>> ThreeSteps{{100, 40}, {300, 70}, {500, 30}};

} // namespace

class TestReportTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutKeepsTheDesignedControls();
    void stepTableShowsEveryStep();
    void choosingARowShowsTheStep();
    void keysMoveThroughTheRows();
    void wheelZoomsAroundThePointer();
    void marksAndReadoutsStayRightAtEveryZoom();
    void middleDragPansAndMiddleClickStillCancels();
    void scrollBarPansAndFitShowsEverything();
    void longRecordingIsReachable();
    void shortRecordingFillsTheChart();
    void rowZoomStaysWithinTheData();
    void shiftWheelZoomsTheValuesAndFitRestoresThem();
    void newFileShowsWhole();
    void fileInfoAndBreaksInTheLink();
    void stepTestOfTwoSecondHoldsHasEveryRow();

    void exportsWriteTheirFiles();
    void failedExportSaysWhyAndOffersTheDialogAgain();
    void cancelledExportWritesNothing();

    void compareDrawsAndTabulatesBoth();
    void compareOfARefusedFileChangesNothing();
    void removeComparisonInOneClick();

private:
    QTemporaryDir m_dir;
};

void TestReportTools::layoutKeepsTheDesignedControls()
{
    Report r(recording(100, {}));
    frmHistory &w = *r.w;
    QCOMPARE(w.size(), QSize(twips(15435), twips(10800)));
    // The designed controls are where they were (test_report_window checks each); the new
    // ones lie in the room left free, none over another.
    const QList<QWidget *> added{w.cmdFit, w.cmdExportRecording, w.cmdExportSteps, w.cmdExportChart, w.cmdCompare,
                                 w.hsbView};
    const QList<QWidget *> designed{w.pic, w.cmdTravelUp, w.cmdTravelDown, w.lblPos, w.lblVal, w.lblPoints};
    for (QWidget *a : added) {
        QCOMPARE(a->parentWidget(), w.Frame1);
        QVERIFY(w.Frame1->rect().contains(a->geometry()));
        for (QWidget *d : designed)
            QVERIFY2(!a->geometry().intersects(d->geometry()), qPrintable(a->objectName() + " over " + d->objectName()));
    }
    QCOMPARE(w.cmdFit->text(), QStringLiteral("Fit"));
    QCOMPARE(w.cmdCompare->text(), QStringLiteral("Compare\u2026"));
    QVERIFY(w.grdSteps->geometry().top() >= w.lblSample->geometry().bottom());
    QVERIFY(QRect(QPoint(), w.size()).contains(w.grdSteps->geometry()));
    QVERIFY(w.cmdRemoveComparison->isHidden());
    QVERIFY(w.lblCompare->isHidden());
}

void TestReportTools::stepTableShowsEveryStep()
{
    // The last step lasts 2.5 s: too short for PV to settle.
    auto s = recording(525, ThreeSteps);
    Report r(s);
    frmHistory &w = *r.w;
    const auto expected = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(expected.size(), size_t(3));
    QCOMPARE(w.grdSteps->rowCount(), 3);
    QCOMPARE(w.grdSteps->columnCount(), StepColumns);
    for (int c = 0; c < StepColumns; ++c)
        QCOMPARE(w.grdSteps->horizontalHeaderItem(c)->text(), stepHeaders()[c]);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < StepColumns; ++c)
            QCOMPARE(w.grdSteps->item(row, c)->text(), stepCells(expected[size_t(row)])[c]);
    QCOMPARE(w.grdSteps->item(0, 0)->text(), QStringLiteral("10.0"));
    QCOMPARE(w.grdSteps->item(1, 1)->text(), QStringLiteral("40.0"));
    QCOMPARE(w.grdSteps->item(1, 2)->text(), QStringLiteral("70.0"));
    QCOMPARE(w.grdSteps->item(2, 6)->text(), QStringLiteral("\u2014")); // T86 of the short step
    QCOMPARE(w.grdSteps->item(2, 4)->text(), QStringLiteral("0.5"));    // its dead time is there
    QCOMPARE(w.grdSteps->item(2, 6)->toolTip(), QStringLiteral("PV not settled by the end of the step"));
    // A figure given says how far its noise and resolution may have moved it.
    QCOMPARE(w.grdSteps->item(2, 4)->toolTip(), stepTips(expected[2])[4]);
    QVERIFY(w.grdSteps->item(2, 4)->toolTip().startsWith(QStringLiteral("\u00b1 ")));

    // A recording with no step: an empty table.
    Report flat(recording(400, {}));
    QCOMPARE(flat.w->grdSteps->rowCount(), 0);
}

void TestReportTools::choosingARowShowsTheStep()
{
    auto s = recording(700, ThreeSteps);
    Report r(s);
    frmHistory &w = r.shown();
    const StepFigures &f = w.steps[1];
    QVERIFY(f.t86);

    clickRow(w.grdSteps, 1);
    // Zoomed to the step, with the second before it.
    QVERIFY(w.view.span() < w.fitView.span());
    QVERIFY(w.view.first <= f.span.start - 10);
    QVERIFY(w.view.first + w.view.span() >= f.span.end);
    QVERIFY(w.view.span() <= 2.5 * (f.span.end - f.span.start + 30));
    // The marks on the step and on T86, on the PV trace.
    const int32_t at86 = *f.t86Sample();
    QVERIFY(w.marks.MarkDone);
    QVERIFY(!w.marks.MarkPending);
    QCOMPARE(w.marks.MarkX1, float(w.view.x(f.span.start)));
    QCOMPARE(w.marks.MarkX2, float(w.view.x(at86)));
    QCOMPARE(w.marks.MarkY1, float(w.view.y(s[size_t(f.span.start)].PV)));
    QCOMPARE(w.marks.MarkY2, float(w.view.y(s[size_t(at86)].PV)));
    QVERIFY(w.Line1->isVisible());
    QCOMPARE(w.Line1->X1(), w.view.x(f.span.start));
    QCOMPARE(w.Line1->X2(), w.view.x(at86));
    // The travel-time readout agrees with the table.
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    const std::pair<float, float> step{f.span.SP0, f.span.SP1};
    QCOMPARE(w.lblTravel[0]->text(),
             travelReadout(true, {double(f.span.start), 0}, {double(at86), 1}, 0.1, &step));
    QVERIFY(w.lblTravel[0]->text().startsWith(QStringLiteral("T86 of the step ")));
    QVERIFY(w.lblTravel[0]->text().endsWith(w.grdSteps->item(1, 6)->text() + QStringLiteral(" s")));

    // Clicked again after moving away, the row shows its step again.
    QTest::mouseClick(w.cmdFit, Qt::LeftButton);
    QCOMPARE(w.view, w.fitView);
    clickRow(w.grdSteps, 1);
    QVERIFY(w.view.span() < w.fitView.span());
}

void TestReportTools::keysMoveThroughTheRows()
{
    auto s = recording(700, ThreeSteps);
    Report r(s);
    frmHistory &w = r.shown();
    clickRow(w.grdSteps, 0);
    const ReportView first = w.view;
    w.grdSteps->setFocus();
    QTest::keyClick(w.grdSteps, Qt::Key_Down);
    QCOMPARE(w.grdSteps->currentRow(), 1);
    QVERIFY(!(w.view == first));
    QVERIFY(w.view.first <= w.steps[1].span.start - 10);
    QCOMPARE(w.marks.MarkX1, float(w.view.x(w.steps[1].span.start)));
}

void TestReportTools::wheelZoomsAroundThePointer()
{
    Report r(recording(1000, ThreeSteps)); // 999 samples across, end to end
    frmHistory &w = r.shown();
    const QPoint at = pixelOf(*w.pic, 6000, 5000);
    const double before = w.view.sampleAt(w.pic->toUnits(at).x());
    wheel(w.pic, at, 120);
    QCOMPARE(w.view.span(), 500.0);
    QVERIFY(std::fabs(w.view.sampleAt(w.pic->toUnits(at).x()) - before) <= 0.5);
    // A finer wheel: two half notches make one step.
    wheel(w.pic, at, 60);
    QCOMPARE(w.view.span(), 500.0);
    wheel(w.pic, at, 60);
    QCOMPARE(w.view.span(), 200.0);
    QCOMPARE(w.view.low, 0.0); // the values stay
    QCOMPARE(w.view.high, 100.0);
    // Out again, past the whole recording: that is as far as it goes.
    wheel(w.pic, at, -120 * 5);
    QCOMPARE(w.view, w.fitView);
    QVERIFY(!w.hsbView->isEnabled());
}

void TestReportTools::marksAndReadoutsStayRightAtEveryZoom()
{
    auto s = recording(1000, ThreeSteps);
    s[250] = {12.5f, 33.3f};
    Report r(s);
    frmHistory &w = *r.w;
    // Marks at samples 200 and 350 of the whole view (10 units a sample).
    w.pic_MouseDown(Qt::LeftButton, w.view.x(200), 6000);
    w.pic_MouseDown(Qt::LeftButton, w.view.x(350), 4000);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    const QString span = QStringLiteral("%1 \u2192 %2 %").arg(format0_0(w.view.valueAt(6000)), format0_0(w.view.valueAt(4000)));
    QCOMPARE(w.lblTravel[0]->text(), QStringLiteral("Travel %1: 15.0 s").arg(span));

    for (int steps : {1, 2, 1, -1}) {
        w.zoomAt(steps, w.view.x(250));
        QCOMPARE(w.marks.MarkX1, float(w.view.x(200)));
        QCOMPARE(w.marks.MarkX2, float(w.view.x(350)));
        QVERIFY(std::fabs(w.Line1->X1() - w.view.x(200)) < 1e-3); // pressed at a float position
        QCOMPARE(w.marks.MarkY1, 6000.0f);
        QTest::mouseClick(w.cmdTravelDown, Qt::LeftButton); // a rise: no travel down
        QCOMPARE(w.lblTravel[1]->text(),
                 QStringLiteral("Travel down: the marked stretch runs up (%1): not measured.").arg(span));
        // The refusal and its reason are read whole, not cut at the label's edge.
        QVERIFY(w.lblTravel[1]->fontMetrics().horizontalAdvance(w.lblTravel[1]->text()) <= w.lblTravel[1]->width());
        // Under the pointer: the time and the values of the sample there.
        const double x = w.view.x(250);
        w.pic_MouseMove(Qt::NoButton, x, 5000);
        QCOMPARE(w.lblPos->text(), QStringLiteral("25.0, 60.0"));
        QCOMPARE(w.lblVal->text(), QStringLiteral("SP=12.5, PV=33.3"));
        w.pic_MouseDown(Qt::RightButton, x, 5000);
        QCOMPARE(w.lblSample->text(), sampleText(s[250]));
        w.pic_MouseDown(Qt::LeftButton, w.view.x(200), 6000); // the marks again
        w.pic_MouseDown(Qt::LeftButton, w.view.x(350), 4000);
    }
    // Marks placed while zoomed measure in samples, too.
    w.zoomAt(3, w.view.x(250));
    const ReportView z = w.view;
    w.pic_MouseDown(Qt::LeftButton, z.x(240), 6000);
    w.pic_MouseDown(Qt::LeftButton, z.x(247), 6000);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QVERIFY2(w.lblTravel[0]->text().startsWith(QStringLiteral("Travel up: the marked stretch is level")),
             qPrintable(w.lblTravel[0]->text()));
    w.pic_MouseDown(Qt::LeftButton, z.x(240), 6000);
    w.pic_MouseDown(Qt::LeftButton, z.x(247), 5000);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QVERIFY2(w.lblTravel[0]->text().endsWith(QStringLiteral(": 0.7 s")), qPrintable(w.lblTravel[0]->text()));
}

void TestReportTools::middleDragPansAndMiddleClickStillCancels()
{
    Report r(recording(1000, ThreeSteps));
    frmHistory &w = r.shown();
    w.zoomAt(2, 6000); // 20 samples a cell: 200 across
    const ReportView zoomed = w.view;
    w.pic_MouseDown(Qt::LeftButton, zoomed.x(450), 6000);
    w.pic_MouseDown(Qt::LeftButton, zoomed.x(500), 6000);
    QVERIFY(w.marks.MarkDone);

    // Dragged 100 pixels to the right: the chart follows, earlier samples come in.
    const QPoint from = pixelOf(*w.pic, 6000, 5000);
    const QPoint to = from + QPoint(100, 0);
    mouse(w.pic, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
    mouse(w.pic, QEvent::MouseMove, from + QPoint(50, 0), Qt::NoButton, Qt::MiddleButton);
    mouse(w.pic, QEvent::MouseMove, to, Qt::NoButton, Qt::MiddleButton);
    mouse(w.pic, QEvent::MouseButtonRelease, to, Qt::MiddleButton, Qt::NoButton);
    const double moved = 100 * chart::Scale / w.pic->width() / zoomed.unitsPerSample;
    QVERIFY(std::fabs((zoomed.first - w.view.first) - moved) <= 1);
    QCOMPARE(w.view.span(), zoomed.span());
    QVERIFY(w.marks.MarkDone); // a drag is no click: the measurement stays
    QCOMPARE(w.marks.MarkX1, float(w.view.x(450)));

    // A middle click without a drag cancels the measurement, as any other button does.
    const ReportView panned = w.view;
    mouse(w.pic, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
    mouse(w.pic, QEvent::MouseMove, from + QPoint(1, 0), Qt::NoButton, Qt::MiddleButton);
    mouse(w.pic, QEvent::MouseButtonRelease, from + QPoint(1, 0), Qt::MiddleButton, Qt::NoButton);
    QCOMPARE(w.view, panned);
    QVERIFY(!w.marks.MarkDone);
    QVERIFY(w.Line1->isHidden());
    QVERIFY(w.lblSample->text().startsWith(QStringLiteral("Input Signal: ")));
}

void TestReportTools::scrollBarPansAndFitShowsEverything()
{
    Report r(recording(5000, ThreeSteps)); // 4999 samples across
    frmHistory &w = r.shown();
    QVERIFY(!w.hsbView->isEnabled());
    w.zoomAt(2, 1000); // 1000 samples across
    QVERIFY(w.hsbView->isEnabled());
    QCOMPARE(w.hsbView->maximum(), 3999); // the last sample on the right edge
    QCOMPARE(w.hsbView->pageStep(), 1000);
    QCOMPARE(w.hsbView->value(), int(w.view.first));
    w.hsbView->setValue(2500);
    QCOMPARE(w.view.first, 2500.0);
    QCOMPARE(w.view.span(), 1000.0);
    // The labels under the chart say where it is.
    w.pic_MouseMove(Qt::NoButton, chart::Left + 1, 5000);
    QVERIFY(w.lblPos->text().startsWith(QStringLiteral("250.0,")));
    // A wheel zoom moves the scroll bar with it.
    w.zoomAt(1, 6000);
    QCOMPARE(w.hsbView->value(), int(w.view.first));
    QCOMPARE(w.hsbView->pageStep(), int(w.view.span()));

    QTest::mouseClick(w.cmdFit, Qt::LeftButton);
    QCOMPARE(w.view, w.fitView);
    QCOMPARE(w.view, fullView(5000));
    QVERIFY(!w.hsbView->isEnabled());
}

void TestReportTools::longRecordingIsReachable()
{
    // 75001 samples, a step at 7000 s: drawn whole at full view and reachable by zoom.
    auto s = recording(Recording::Capacity, {{70000, 80}});
    Report r(s);
    frmHistory &w = r.shown();
    QCOMPARE(w.lblPoints->text(), QStringLiteral("75001"));
    QCOMPARE(w.PlotPoints, Recording::Capacity);
    QCOMPARE(w.view.span(), 75000.0);
    QCOMPARE(w.grdSteps->rowCount(), 1);
    QCOMPARE(w.grdSteps->item(0, 0)->text(), QStringLiteral("7000.0"));
    // The step shows at full view: the traces reach 80 % after sample 70000, never before.
    const QImage &img = w.pic->image();
    auto traceNear = [&](double sample, double percent) {
        const QPoint p = pixelOf(*w.pic, w.view.x(sample), chart::y(percent));
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = img.pixelColor(p + QPoint(dx, dy));
                if (c == qcolor(ReportColour::SPTrace) || c == qcolor(ReportColour::PVTrace))
                    return true;
            }
        return false;
    };
    QVERIFY(traceNear(72000, 80));
    QVERIFY(traceNear(60000, 20));
    QVERIFY(!traceNear(60000, 80));
    // And read back under the pointer, past the old limit of 10000 samples.
    w.pic_MouseMove(Qt::NoButton, w.view.x(72000), 5000);
    QCOMPARE(w.lblVal->text(), valueText(s[72000]));
    clickRow(w.grdSteps, 0);
    QVERIFY(w.view.first > 60000);
    w.pic_MouseMove(Qt::NoButton, w.view.x(70005), 5000);
    QCOMPARE(w.lblPos->text().section(u',', 0, 0), QStringLiteral("7000.5"));
    QCOMPARE(w.lblVal->text(), valueText(s[70005]));
}

void TestReportTools::exportsWriteTheirFiles()
{
    auto s = recording(700, ThreeSteps);
    Report r(s);
    frmHistory &w = r.shown();
    const QString data = m_dir.filePath(QStringLiteral("data.csv"));
    const QString steps = m_dir.filePath(QStringLiteral("steps.csv"));
    const QString chartFile = m_dir.filePath(QStringLiteral("chart.png"));

    r.dialogs.saveAnswers.enqueue(data);
    QTest::mouseClick(w.cmdExportRecording, Qt::LeftButton);
    const QByteArray csv = readBytes(data);
    QCOMPARE(csv, recordingCsv(s.data(), 700, "\r\n"));
    QVERIFY(csv.startsWith("time_s,sp_percent,pv_percent\r\n0.0,20,20\r\n"));
    QCOMPARE(csv.count('\n'), 701);

    r.dialogs.saveAnswers.enqueue(steps);
    QTest::mouseClick(w.cmdExportSteps, Qt::LeftButton);
    const QByteArray table = readBytes(steps);
    QCOMPARE(table, stepTableCsv(w.steps, nullptr, "\r\n"));
    QCOMPARE(table.count('\n'), 4);
    QVERIFY(table.split('\n')[2].startsWith("2,30.0,40.0,70.0,30.0,"));

    // The chart as it is shown: zoomed.
    clickRow(w.grdSteps, 2);
    r.dialogs.saveAnswers.enqueue(chartFile);
    QTest::mouseClick(w.cmdExportChart, Qt::LeftButton);
    QImage png;
    QVERIFY(png.load(chartFile, "PNG"));
    QCOMPARE(png.size(), w.pic->image().size());
    QCOMPARE(png.convertToFormat(QImage::Format_RGB32), w.pic->image().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(r.dialogs.saveCalls, 3);
    QVERIFY(r.dialogs.messages.isEmpty());
}

void TestReportTools::failedExportSaysWhyAndOffersTheDialogAgain()
{
    Report r(recording(700, ThreeSteps));
    frmHistory &w = *r.w;
    const QString bad = m_dir.filePath(QStringLiteral("no/such/folder/steps.csv"));
    const QString good = m_dir.filePath(QStringLiteral("steps-again.csv"));
    r.dialogs.saveAnswers.enqueue(bad);
    r.dialogs.saveAnswers.enqueue(good);
    // The reason is the system's, as the same write gives it.
    QSaveFile probe(bad);
    QVERIFY(!probe.open(QIODevice::WriteOnly));
    r.dialogs.expect(QStringLiteral("The CSV file could not be written:\n%1\n%2").arg(bad, probe.errorString()));
    QTest::mouseClick(w.cmdExportSteps, Qt::LeftButton);
    QCOMPARE(r.dialogs.saveCalls, 2);
    QCOMPARE(r.dialogs.messages.size(), 1);
    QCOMPARE(r.dialogs.messages[0].title, QStringLiteral("Report"));
    QCOMPARE(r.dialogs.messages[0].icon, MsgIcon::Exclamation);
    QVERIFY(!probe.errorString().isEmpty());
    QCOMPARE(readBytes(good), stepTableCsv(w.steps, nullptr, "\r\n"));
}

void TestReportTools::cancelledExportWritesNothing()
{
    Report r(recording(300, {{100, 50}}));
    frmHistory &w = *r.w;
    const QString earlier = m_dir.filePath(QStringLiteral("earlier-export.csv"));
    w.cdia.FileName = earlier;
    for (QPushButton *b : {w.cmdExportRecording, w.cmdExportSteps, w.cmdExportChart}) {
        r.dialogs.saveAnswers.enqueue(std::nullopt);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QCOMPARE(r.dialogs.saveCalls, 3);
    QVERIFY(!QFile::exists(earlier));
    QVERIFY(r.dialogs.messages.isEmpty());
}

void TestReportTools::compareDrawsAndTabulatesBoth()
{
    auto a = recording(700, ThreeSteps);
    // The second recording: its steps 2.5 s later and a fourth one, its PV twice as slow.
    auto b = recording(1100, {{125, 40}, {325, 70}, {525, 30}, {725, 55}}, 2.0);
    const QString path = m_dir.filePath(QStringLiteral("after.txt"));
    QVERIFY(writeBytes(path, fileText(b)));
    Report r(a);
    frmHistory &w = r.shown();
    const ReportView before = w.fitView;

    r.dialogs.openAnswers.enqueue(path);
    QTest::mouseClick(w.cmdCompare, Qt::LeftButton);
    QVERIFY(w.comparison);
    QCOMPARE(w.comparison->offset, -25.0);
    QVERIFY(w.lblCompare->isVisible());
    QVERIFY(w.lblCompare->text().contains(QStringLiteral("after.txt")));
    QVERIFY(w.cmdRemoveComparison->isVisible());
    // Its end lies past the first recording's: Fit takes it in, and the whole shows.
    QVERIFY(w.fitView.span() > before.span());
    QCOMPARE(w.view, w.fitView);

    // A second set of columns, each beside the first's; four rows, the fourth only its.
    const auto bSteps = analyseSteps(b.data(), int32_t(b.size()));
    QCOMPARE(w.grdSteps->columnCount(), 2 * StepColumns);
    QCOMPARE(w.grdSteps->rowCount(), 4);
    for (int c = 0; c < StepColumns; ++c) {
        QCOMPARE(w.grdSteps->horizontalHeaderItem(2 * c)->text(), stepHeaders()[c]);
        QCOMPARE(w.grdSteps->horizontalHeaderItem(2 * c + 1)->text(), stepHeaders()[c]);
        QVERIFY(w.grdSteps->item(0, 2 * c + 1)->background() != w.grdSteps->item(0, 2 * c)->background());
        for (int row = 0; row < 4; ++row)
            QCOMPARE(w.grdSteps->item(row, 2 * c + 1)->text(), stepCells(bSteps[size_t(row)])[c]);
    }
    QCOMPARE(w.grdSteps->item(0, 1)->text(), QStringLiteral("12.5"));
    QVERIFY(!w.grdSteps->item(3, 0));

    // Both drawn, the second paler, over the first (their SP traces coincide).
    const QImage &img = w.pic->image();
    QVERIFY(chartHas(img, ReportColour::PVTrace));
    QVERIFY(chartHas(img, ReportColour::CompareSP));
    QVERIFY(chartHas(img, ReportColour::ComparePV));

    // A row shows both steps, aligned at the first: the view holds the two.
    clickRow(w.grdSteps, 1);
    QVERIFY(w.view.first <= w.steps[1].span.start - 10);
    QVERIFY(w.view.first + w.view.span() >= std::max<double>(w.steps[1].span.end, bSteps[1].span.end - 25));
    QCOMPARE(w.marks.MarkX1, float(w.view.x(w.steps[1].span.start)));
    // The fourth row: the comparison's own step, where it lies over the first recording.
    clickRow(w.grdSteps, 3);
    QCOMPARE(w.marks.MarkX1, float(w.view.x(bSteps[3].span.start - 25)));

    // The step table as CSV holds both.
    const QString csv = m_dir.filePath(QStringLiteral("both.csv"));
    r.dialogs.saveAnswers.enqueue(csv);
    QTest::mouseClick(w.cmdExportSteps, Qt::LeftButton);
    QCOMPARE(readBytes(csv), stepTableCsv(w.steps, &bSteps, "\r\n"));
    QVERIFY(r.dialogs.messages.isEmpty());
}

void TestReportTools::compareOfARefusedFileChangesNothing()
{
    Report r(recording(700, ThreeSteps));
    frmHistory &w = *r.w;
    const QString bad = m_dir.filePath(QStringLiteral("bad-compare.txt"));
    QVERIFY(writeBytes(bad, "3\r\n1,2\r\n3,x\r\n"));
    const QImage chart = w.pic->image().copy();
    r.dialogs.openAnswers.enqueue(bad);
    r.dialogs.expect(QStringLiteral("Sample 2 of 3 is not a number (\"x\"):\n") + bad);
    QTest::mouseClick(w.cmdCompare, Qt::LeftButton);
    QVERIFY(!w.comparison);
    QCOMPARE(w.grdSteps->columnCount(), StepColumns);
    QCOMPARE(w.pic->image(), chart);
    QCOMPARE(r.dialogs.messages.size(), 1);
    // A cancelled dialog: nothing at all.
    r.dialogs.openAnswers.enqueue(std::nullopt);
    QTest::mouseClick(w.cmdCompare, Qt::LeftButton);
    QVERIFY(!w.comparison);
    QCOMPARE(r.dialogs.messages.size(), 1);
}

void TestReportTools::removeComparisonInOneClick()
{
    auto a = recording(700, ThreeSteps);
    const QString path = m_dir.filePath(QStringLiteral("other.txt"));
    QVERIFY(writeBytes(path, fileText(recording(2000, {{150, 60}}))));
    Report r(a);
    frmHistory &w = r.shown();
    const QImage alone = w.pic->image().copy();
    const ReportView fit = w.fitView;
    r.dialogs.openAnswers.enqueue(path);
    QTest::mouseClick(w.cmdCompare, Qt::LeftButton);
    QVERIFY(w.comparison);

    QTest::mouseClick(w.cmdRemoveComparison, Qt::LeftButton);
    QVERIFY(!w.comparison);
    QVERIFY(w.cmdRemoveComparison->isHidden());
    QVERIFY(w.lblCompare->isHidden());
    QCOMPARE(w.grdSteps->columnCount(), StepColumns);
    QCOMPARE(w.fitView, fit);
    QCOMPARE(w.view, fit);
    QCOMPARE(w.pic->image(), alone);
    QVERIFY(!chartHas(w.pic->image(), ReportColour::CompareSP));
}

void TestReportTools::shortRecordingFillsTheChart()
{
    // A 15 s step test: end to end, its exported picture as full as the chart.
    Report r(recording(151, {{50, 60}}));
    frmHistory &w = r.shown();
    QCOMPARE(w.view, fullView(151));
    const QImage &img = w.pic->image();
    const int right = int(w.pic->toPixels(chart::Right, 0).x());
    QVERIFY2(rightmostTrace(img) >= right - 2, qPrintable(QString::number(rightmostTrace(img))));
    QCOMPARE(traceOutsidePlot(*w.pic), 0);
    const QString chartFile = m_dir.filePath(QStringLiteral("short.png"));
    r.dialogs.saveAnswers.enqueue(chartFile);
    QTest::mouseClick(w.cmdExportChart, Qt::LeftButton);
    QImage png;
    QVERIFY(png.load(chartFile, "PNG"));
    QCOMPARE(rightmostTrace(png), rightmostTrace(img));
}

void TestReportTools::rowZoomStaysWithinTheData()
{
    // The last step ends 3 s before the recording does: its row's view may not go past the
    // last sample, nor before the first for the first step.
    auto s = recording(560, {{15, 40}, {300, 70}, {500, 30}});
    Report r(s);
    frmHistory &w = r.shown();
    QCOMPARE(w.grdSteps->rowCount(), 3);
    for (int row : {0, 1, 2}) {
        clickRow(w.grdSteps, row);
        const StepFigures &f = w.steps[size_t(row)];
        QVERIFY(w.view.first >= 0);
        QVERIFY2(w.view.first + w.view.span() <= 559 + 1e-6, qPrintable(QString::number(w.view.first + w.view.span())));
        QVERIFY(w.view.first <= f.span.start);
        QVERIFY(w.view.first + w.view.span() >= f.span.end - 1);
        QCOMPARE(traceOutsidePlot(*w.pic), 0);
        // The step fills the height: its values, not 0 to 100 %.
        QVERIFY(w.view.high - w.view.low < 100);
        QVERIFY(w.view.low <= std::min(f.span.SP0, f.span.SP1) && w.view.high >= std::max(f.span.SP0, f.span.SP1));
    }
}

void TestReportTools::shiftWheelZoomsTheValuesAndFitRestoresThem()
{
    Report r(recording(1000, ThreeSteps));
    frmHistory &w = r.shown();
    const ReportView time = w.view;
    const QPoint at = pixelOf(*w.pic, 6000, chart::y(40));
    const double value = w.view.valueAt(w.pic->toUnits(at).y());
    wheel(w.pic, at, 120 * 3, Qt::ShiftModifier);
    QCOMPARE(w.view.high - w.view.low, 10.0);
    QVERIFY(std::fabs(w.view.valueAt(w.pic->toUnits(at).y()) - value) < 1e-6);
    QCOMPARE(w.view.first, time.first); // time stays as it was
    QCOMPARE(w.view.span(), time.span());
    QCOMPARE(traceOutsidePlot(*w.pic), 0);
    // The readout under the pointer reads the value axis.
    w.pic_MouseMove(Qt::NoButton, 6000, w.view.y(41.5));
    QVERIFY(w.lblPos->text().endsWith(QStringLiteral(", 41.5")));
    // A mark stays on its value.
    w.pic_MouseDown(Qt::LeftButton, 6000, w.view.y(41.5));
    wheel(w.pic, at, -120, Qt::ShiftModifier);
    QCOMPARE(w.view.high - w.view.low, 20.0);
    QVERIFY(std::fabs(w.marks.MarkY1 - float(w.view.y(41.5))) < 0.01f);
    QVERIFY(std::fabs(w.Line1->Y1() - w.view.y(41.5)) < 0.01);
    // Without Shift the wheel zooms time, the values stay.
    wheel(w.pic, at, 120);
    QCOMPARE(w.view.high - w.view.low, 20.0);
    QVERIFY(w.view.span() < time.span());
    // Fit: the whole recording, 0 to 100 %.
    QTest::mouseClick(w.cmdFit, Qt::LeftButton);
    QCOMPARE(w.view, w.fitView);
    QCOMPARE(w.view.low, 0.0);
    QCOMPARE(w.view.high, 100.0);
}

void TestReportTools::newFileShowsWhole()
{
    auto first = recording(1000, ThreeSteps);
    Report r(first);
    frmHistory &w = r.shown();
    w.zoomAt(3, 6000);
    w.zoomValuesAt(2, 5000);
    clickRow(w.grdSteps, 1);
    QVERIFY(!(w.view == w.fitView));

    // Another file into the open window: the whole of it, as a fresh window shows it.
    auto second = recording(700, {{200, 55}});
    w.recording.samples = second;
    w.Form_Load();
    QCOMPARE(w.view, fullView(700));
    QCOMPARE(w.fitView, fullView(700));
    QVERIFY(!w.hsbView->isEnabled());
    Report fresh(second);
    frmHistory &f = fresh.shown();
    QCOMPARE(w.pic->image(), f.pic->image());
}

void TestReportTools::fileInfoAndBreaksInTheLink()
{
    auto s = recording(700, ThreeSteps);
    test::ScriptedDialogs dialogs;
    frmHistory w(dialogs);
    Recording &m = w.recording;
    m.samples = s;
    m.file = m_dir.filePath(QStringLiteral("commissioning-7.txt"));
    m.info.model = QStringLiteral("EHA-40");
    m.info.serial = QStringLiteral("SN 0815");
    m.info.start = QDateTime(QDate(2024, 5, 2), QTime(14, 30, 5), QTimeZone(7200));
    // The link was down for 4.5 s just before the second step: that step is left out.
    m.info.gaps = {{295, 4.5}};
    // PV read as a sensor fault in the first step's settling: left out of its figures.
    m.samples[140] = {0, 0};
    m.info.sensorSamples = {140};
    w.Form_Load();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.lblFile->isVisible());
    QCOMPARE(w.lblFile->text(), QStringLiteral("commissioning-7.txt \u00b7 unit EHA-40 SN 0815 \u00b7 started "
                                               "2024-05-02 14:30:05 UTC+02:00"));
    QCOMPARE(w.grdSteps->rowCount(), 2);
    QCOMPARE(w.steps[0].span.end, 295);
    QCOMPARE(w.steps[1].span.start, 500);
    const auto expected = analyseSteps(m.data(), m.count(), &m.info);
    QCOMPARE(stepCells(w.steps[0]), stepCells(expected[0]));
    QVERIFY(w.steps[0].gain);
    // The break shows: the mark across the plot, and no trace drawn over it.
    const QImage &img = w.pic->image();
    QVERIFY(chartHas(img, ReportColour::Break));
    const double x = w.view.x(294.5);
    const QPoint p = pixelOf(*w.pic, x, chart::y(40));
    QCOMPARE(img.pixelColor(p), qcolor(ReportColour::Break));
    // The x axis still counts samples: the readout after the break reads sample 300's time.
    w.pic_MouseMove(Qt::NoButton, w.view.x(300), 5000);
    QVERIFY(w.lblPos->text().startsWith(QStringLiteral("30.0,")));
    // Nothing known: no words.
    frmHistory bare(dialogs);
    bare.recording.samples.resize(10);
    bare.Form_Load();
    QCOMPARE(bare.lblFile->text(), QString());
    // A simulated controller's recording says so.
    bare.recording.info.simulated = true;
    bare.Form_Load();
    QCOMPARE(bare.lblFile->text(), QStringLiteral("SIMULATED CONTROLLER"));
}

void TestReportTools::stepTestOfTwoSecondHoldsHasEveryRow()
{
    // The step test at its shortest hold, against the simulated controller: every one of its
    // steps has a row in the report it opens.
    test::MainFixture f;
    QTemporaryDir dir;
    f.sim.setPhysicsRunning(true);
    f.sim.model().setSetPoint(250);
    f.sim.model().setPosition(250);
    QVERIFY(f.start());
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    f.w->cmdRemoteControl->click();
    f.w->cmdStepTest->click();
    QVERIFY(f.w->stepTest);
    frmStepResponse &t = *f.w->stepTest;
    const QString setPoints = QString::fromLatin1(steptest::DefaultSetPoints);
    t.txtSetPoints->setText(setPoints);
    t.txtHold->setText(QStringLiteral("2"));
    t.txtFile->setText(dir.filePath(QStringLiteral("two-seconds.txt")));
    f.dialogs.questionAnswers.enqueue(true); // into the report
    t.cmdStart->click();
    QVERIFY(t.running());
    QVERIFY(f.runUntil([&] { return !t.running(); }, 30000));
    QVERIFY(f.w->history);
    frmHistory &h = *f.w->history;
    const int holds = int(setPoints.split(u',').size());
    // Each hold counts from the first reading of its set point, so the recording ends with
    // the last set point read for the whole 2.0 s a step needs.
    const std::vector<RecSample> &rec = t.recording().samples;
    int last = 0;
    for (auto i = rec.size(); i-- > 0 && rec[i].SP == rec.back().SP;)
        ++last;
    QCOMPARE(last, steps::HoldSamples);
    QCOMPARE(h.grdSteps->rowCount(), holds - 1);
    for (int row = 0; row < h.grdSteps->rowCount(); ++row) {
        // Each step a hold after the one before, give or take the reply's way.
        const double start = h.steps[size_t(row)].startSeconds();
        const double before = row == 0 ? 0.0 : h.steps[size_t(row - 1)].startSeconds();
        QVERIFY2(start - before >= 2.0 && start - before <= 2.3, qPrintable(QString::number(start - before)));
        QVERIFY(h.steps[size_t(row)].span.end - h.steps[size_t(row)].span.start >= steps::HoldSamples);
    }
}

QTEST_MAIN(TestReportTools)
#include "test_report_tools.moc"
