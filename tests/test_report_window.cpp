// The report window: layout, the chart it draws on load, readouts under the mouse, the two
// marks with their cursor line and the travel-time buttons.
#include "core/recording.h"
#include "kit/widget_kit.h"
#include "ui/cursor_line.h"
#include "core/numbers.h"
#include "ui/frm_history.h"
#include "support/scripted_dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace trellmar;

namespace {

// Tests set samples in `rec` before calling load(), which hands `rec` to a newly built window. The
// only later data change, in loadingAgainClearsMarks, goes through `w->recording`.
struct Report {
    Recording rec;
    test::ScriptedDialogs dialogs;
    // Created only in load(), so a second load() replaces the earlier window.
    std::unique_ptr<frmHistory> w;

    // `count` samples; sample i holds SP = i % 100 and PV = 100 - SP, unless set after.
    explicit Report(int count)
    {
        // The pattern repeats every 100 samples. Sample 125 holds SP 25, PV 75; sample 150 holds
        // SP 50, PV 50. The pairs always sum to 100, which the readout tests rely on.
        for (int i = 0; i < count; ++i) {
            const float sp = float(i % 100);
            rec.append(sp, 100.0f - sp);
        }
    }
    // The recording must be in place before Form_Load, which draws the chart and sets the counts
    // from it.
    frmHistory &load()
    {
        w = std::make_unique<frmHistory>(dialogs);
        w->recording = rec;
        w->Form_Load();
        return *w;
    }
};

// Chart units go through toPixels, and the pixel is taken by truncating to int, with no check that
// the point lies on the image.
QColor pixelAt(const QImage &img, const PictureBox &pic, double x, double y)
{
    const QPointF p = pic.toPixels(x, y);
    return img.pixelColor(int(p.x()), int(p.y()));
}

// True when a pixel of `c` lies within a pixel of the chart position.
bool colourNear(const QImage &img, const PictureBox &pic, double x, double y, const QColor &c)
{
    // Scans the 3x3 block around the truncated pixel, so a line that rounds one pixel off still
    // counts. img.valid drops neighbours that fall off the image.
    const QPointF p = pic.toPixels(x, y);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const QPoint q(int(p.x()) + dx, int(p.y()) + dy);
            if (img.valid(q) && img.pixelColor(q) == c)
                return true;
        }
    return false;
}

} // namespace

// Each slot builds its own Report and window, so nothing carries from one test to the next.
class TestReportWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void loadDrawsTheChart();
    void longFileShowsItsFullCount();
    void moveShowsTimeLevelAndSample();
    void moveOnOrOutsideTheBorderChangesNothing_data();
    void moveOnOrOutsideTheBorderChangesNothing();
    void nothingToReadPastTheLastSample();
    void clickShowsThreeLineReadout();
    void cursorLineLiesOverTheChart();
    void travelTimeFromTwoMarks();
    void travelButtonsNeedAFinishedMeasurement();
    void otherButtonCancels();
    void loadingAgainClearsMarks();
    void realMouseEventsReachTheHandlers();
};

void TestReportWindow::layout()
{
    // The layout is checked with an empty recording, which is why lblPoints is expected to read
    // "0".
    Report r(0);
    frmHistory &w = r.load();
    QCOMPARE(w.windowTitle(), QStringLiteral("Report"));
    // The designed window is 8220 twips high; the step table lies below it.
    QCOMPARE(w.size(), QSize(twips(15435), twips(10800)));
    QVERIFY(w.isWindow());
    QCOMPARE(w.findChild<PictureBox *>(QStringLiteral("pic")), w.pic);
    QCOMPARE(w.pic->parentWidget(), w.Frame1);
    QCOMPARE(w.pic->geometry(), QRect(twips(360), twips(480), twips(12855), twips(5415)));
    QCOMPARE(w.pic->background(), QColor(Qt::black));
    QCOMPARE(w.findChild<CursorLine *>(QStringLiteral("Line1")), w.Line1);
    QCOMPARE(w.Line1->colour(), QColor(128, 128, 128));
    QVERIFY(w.Line1->isHidden());

    // Each row gives a control's object name, its expected text, its expected parent and its
    // geometry in twips. The loop converts the geometry with twips() before comparing.
    const struct {
        const char *name;
        QString text;
        QWidget *parent;
        QRect twipsRect;
    } controls[] = {
        {"cmdTravelUp", QStringLiteral("Travel Time Up"), w.Frame1, {13320, 600, 1695, 375}},
        {"cmdTravelDown", QStringLiteral("Travel Time Down"), w.Frame1, {13320, 1200, 1695, 375}},
        {"lblPos", QString(), w.Frame1, {480, 6000, 1455, 255}},
        {"lblVal", QString(), w.Frame1, {2160, 6000, 1455, 255}},
        {"lblPoints", QStringLiteral("0"), w.Frame1, {3840, 6000, 975, 255}},
        {"lblTravel_0", QStringLiteral("Travel up:"), &w, {240, 6960, 10335, 255}},
        {"lblTravel_1", QStringLiteral("Travel down:"), &w, {240, 7320, 10335, 255}},
        {"lblSample", QStringLiteral("Sample: "), &w, {10800, 6960, 4395, 735}},
    };
    for (const auto &c : controls) {
        // QVERIFY2 ends the test on a missing name before the widget is dereferenced.
        auto *widget = w.findChild<QWidget *>(QLatin1String(c.name));
        QVERIFY2(widget, c.name);
        QCOMPARE(widget->parentWidget(), c.parent);
        const QRect &t = c.twipsRect;
        QCOMPARE(widget->geometry(), QRect(twips(t.x()), twips(t.y()), twips(t.width()), twips(t.height())));
        // qobject_cast yields null for anything that is not a button, so labels take the else
        // branch.
        if (auto *b = qobject_cast<QPushButton *>(widget))
            QCOMPARE(b->text(), c.text);
        else
            QCOMPARE(qobject_cast<QLabel *>(widget)->text(), c.text);
    }
    // The three readout labels paint their own light grey background rather than the frame's.
    for (QLabel *l : {w.lblPos, w.lblVal, w.lblPoints}) {
        QVERIFY(l->autoFillBackground());
        QCOMPARE(l->palette().color(QPalette::Window), QColor(224, 224, 224));
    }
}

void TestReportWindow::loadDrawsTheChart()
{
    Report r(50);
    // Every sample is overwritten to SP 55, PV 25, so the two traces are flat. They are then
    // looked for at fixed heights: yellow at y 5500 and green at y 8500.
    for (int i = 0; i < 50; ++i)
        r.rec.samples[size_t(i)] = {55.0f, 25.0f};
    frmHistory &w = r.load();
    QCOMPARE(w.PlotStep, 100);
    QCOMPARE(w.PlotPoints, 50);
    QCOMPARE(w.lblPoints->text(), QStringLiteral("50"));
    const QImage &img = w.pic->image();
    QCOMPARE(img.size(), w.pic->size());
    // The whole recording end to end: sample 49 on the right edge.
    QCOMPARE(w.view, fullView(50));
    QVERIFY(std::fabs(w.view.x(49) - chart::Right) < 1e-6);
    // x 3500 and 10800 lie near the two ends of the plot, so each trace must run across its width.
    QVERIFY(colourNear(img, *w.pic, 3500, 5500, QColor(255, 255, 0)));
    QVERIFY(colourNear(img, *w.pic, 3500, 8500, QColor(0, 255, 0)));
    QVERIFY(colourNear(img, *w.pic, 10800, 5500, QColor(255, 255, 0)));
    QVERIFY(colourNear(img, *w.pic, 10800, 8500, QColor(0, 255, 0)));
    // From the readouts below, samples are 0.1 s apart, so sample 5 lies on the 0.5 s grid line.
    QVERIFY(colourNear(img, *w.pic, w.view.x(5), 3500, QColor(64, 64, 64))); // the grid line of 0.5 s
    // Nothing drawn outside the plot area.
    QCOMPARE(pixelAt(img, *w.pic, 11300, 5500), QColor(Qt::black));
}

void TestReportWindow::longFileShowsItsFullCount()
{
    // With 12000 samples the span from sample 0 to sample 11999 fills the 10000 units between the
    // borders at 1000 and 11000.
    Report r(12000);
    frmHistory &w = r.load();
    QCOMPARE(w.PlotPoints, 12000);
    QCOMPARE(w.lblPoints->text(), QStringLiteral("12000"));
    // Whole, end to end: sample 11000 sits eleven twelfths of the way across.
    QCOMPARE(w.view.unitsPerSample, 10000.0 / 11999);
    // Sample 11000 reads as 11000 × 0.1 = 1100.0 s. Its SP is 11000 % 100 = 0, so PV is 100.
    // Across these tests y 5000 reads 60.0, y 6000 reads 50.0 and y 7000 reads 40.0.
    w.pic_MouseMove(Qt::NoButton, w.view.x(11000), 5000);
    QCOMPARE(w.lblPos->text(), QStringLiteral("1100.0, 60.0"));
    QCOMPARE(w.lblVal->text(), QStringLiteral("SP=0.0, PV=100.0"));
}

void TestReportWindow::moveShowsTimeLevelAndSample()
{
    Report r(500);
    r.rec.samples[125] = {45.0f, 44.2f};
    frmHistory &w = r.load();
    // Sample 125 reads as 12.5 s, and y 7000 reads as level 40.0.
    w.pic_MouseMove(Qt::NoButton, w.view.x(125), 7000);
    QCOMPARE(w.lblPos->text(), QStringLiteral("12.5, 40.0"));
    QCOMPARE(w.lblVal->text(), QStringLiteral("SP=45.0, PV=44.2"));

    Report r101(101); // 100 units a sample: x = 6000 is 5.0 s, sample 50
    frmHistory &w101 = r101.load();
    // 101 samples give 10000 / 100 = 100 units a sample, so (6000 − 1000) / 100 = 50.
    w101.pic_MouseMove(Qt::NoButton, 6000, 6000);
    QCOMPARE(w101.lblPos->text(), QStringLiteral("5.0, 50.0"));
    QCOMPARE(w101.lblVal->text(), QStringLiteral("SP=50.0, PV=50.0"));
    // The readout takes the nearest sample. 6049 still rounds to sample 50, while 6051 rounds to
    // 51, which holds SP 51, PV 49.
    w101.pic_MouseMove(Qt::NoButton, 6049, 1500);
    QCOMPARE(w101.lblVal->text(), QStringLiteral("SP=50.0, PV=50.0"));
    w101.pic_MouseMove(Qt::NoButton, 6051, 1500);
    QCOMPARE(w101.lblVal->text(), QStringLiteral("SP=51.0, PV=49.0"));
}

void TestReportWindow::moveOnOrOutsideTheBorderChangesNothing_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // Points exactly on the borders, and one among the axis labels left of the plot, must all
    // count as outside.
    QTest::newRow("x on 1000") << 1000.0 << 5000.0;
    QTest::newRow("x on 11000") << 11000.0 << 5000.0;
    QTest::newRow("y on 1000") << 5000.0 << 1000.0;
    QTest::newRow("y on 11000") << 5000.0 << 11000.0;
    QTest::newRow("axis labels") << 400.0 << 5000.0;
}

void TestReportWindow::moveOnOrOutsideTheBorderChangesNothing()
{
    QFETCH(double, x);
    QFETCH(double, y);
    Report r(100);
    frmHistory &w = r.load();
    w.pic_MouseMove(Qt::NoButton, 2000, 2000);
    // The first mark sets both ends of the cursor line to 2000, 2000. Only moves strictly inside
    // the plot shift its end.
    w.pic_MouseDown(Qt::LeftButton, 2000, 2000); // first mark: the line follows moves inside
    const QString pos = w.lblPos->text(), val = w.lblVal->text();
    w.pic_MouseMove(Qt::NoButton, x, y);
    QCOMPARE(w.lblPos->text(), pos);
    QCOMPARE(w.lblVal->text(), val);
    QCOMPARE(w.Line1->X2(), 2000.0);
    QCOMPARE(w.Line1->Y2(), 2000.0);
}

void TestReportWindow::nothingToReadPastTheLastSample()
{
    // A view spans at least a second, that is 1000 units per sample here, so sample 4 sits at x
    // 5000.
    Report r(5); // shorter than the second a view shows: samples up to x = 5000
    frmHistory &w = r.load();
    w.pic_MouseMove(Qt::NoButton, 5000, 5000);
    QCOMPARE(w.lblVal->text(), QStringLiteral("SP=4.0, PV=96.0"));
    // x 6000 still gives a time of (6000 − 1000) / 1000 = 5 samples = 0.5 s, but there is no
    // sample there to read.
    w.pic_MouseMove(Qt::NoButton, 6000, 5000);
    QCOMPARE(w.lblPos->text(), QStringLiteral("0.5, 60.0"));
    QCOMPARE(w.lblVal->text(), QString());
    // A click past the last sample clears the readout label instead of keeping its "Sample: "
    // text.
    w.pic_MouseDown(Qt::LeftButton, 9000, 5000);
    QCOMPARE(w.lblSample->text(), QString());

    Report empty(0);
    frmHistory &we = empty.load();
    // x 1010 lies just inside the left border, yet an empty recording has nothing to read.
    we.pic_MouseMove(Qt::NoButton, 1010, 5000);
    QCOMPARE(we.lblVal->text(), QString());
}

void TestReportWindow::clickShowsThreeLineReadout()
{
    Report r(100);
    r.rec.samples[40] = {45.3f, 44.9f};
    frmHistory &w = r.load();
    // 100 samples give about 101.01 units a sample, so (5000 − 1000) / 101.01 ≈ 39.6 rounds to
    // sample 40. Its error is 45.3 − 44.9 = 0.4.
    w.pic_MouseDown(Qt::LeftButton, 5000, 5000);
    QCOMPARE(w.lblSample->text(), QStringLiteral("Input Signal: 45.3\r\nFeedback Signal: 44.9\r\nError: 0.4"));
    // Outside the plot area a click still marks, without a readout.
    w.pic_MouseDown(Qt::LeftButton, 500, 5000);
    QVERIFY(w.marks.MarkDone);
    QCOMPARE(w.marks.MarkX2, 500.0f);
    QCOMPARE(w.lblSample->text(), QStringLiteral("Input Signal: 45.3\r\nFeedback Signal: 44.9\r\nError: 0.4"));
}

void TestReportWindow::cursorLineLiesOverTheChart()
{
    Report r(100);
    frmHistory &w = r.load();
    // The window must be shown and exposed before grab() can render the cursor line as it appears
    // on screen.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A deep copy is taken so the later comparisons see the chart exactly as drawn at load.
    const QImage before = w.pic->image().copy();

    w.pic_MouseDown(Qt::LeftButton, 2500, 7500);
    QVERIFY(w.Line1->isVisible());
    QCOMPARE(w.Line1->X1(), 2500.0);
    QCOMPARE(w.Line1->Y1(), 7500.0);
    w.pic_MouseMove(Qt::NoButton, 4500, 7500);
    QCOMPARE(w.Line1->X2(), 4500.0);
    QCOMPARE(w.Line1->Y2(), 7500.0);

    // On screen the grey line shows over the chart; the chart image itself is untouched.
    const QImage shown = w.pic->grab().toImage();
    QVERIFY(colourNear(shown, *w.pic, 3500, 7500, QColor(128, 128, 128)));
    QCOMPARE(pixelAt(before, *w.pic, 3500, 7500), QColor(Qt::black));
    QCOMPARE(w.pic->image(), before);

    // The second mark freezes the line where the last move inside put its end.
    w.pic_MouseMove(Qt::NoButton, 4600, 7000);
    w.pic_MouseDown(Qt::LeftButton, 4700, 6900);
    w.pic_MouseMove(Qt::NoButton, 9000, 2000);
    QCOMPARE(w.Line1->X2(), 4600.0);
    QCOMPARE(w.Line1->Y2(), 7000.0);
    QVERIFY(w.Line1->isVisible());

    // A right click clears the measurement, hides the line and leaves the chart image untouched.
    w.pic_MouseDown(Qt::RightButton, 9000, 2000);
    QVERIFY(!w.Line1->isVisible());
    QCOMPARE(w.pic->image(), before);
}

void TestReportWindow::travelTimeFromTwoMarks()
{
    Report r(500);
    frmHistory &w = r.load();
    // 500 samples give 10000 / 499 units a sample. Samples 50 to 250 are 200 samples apart, which
    // is 20.0 s. Low and high are the levels valueAt gives for the two y positions.
    w.pic_MouseDown(Qt::LeftButton, w.view.x(50), 9000);
    w.pic_MouseDown(Qt::LeftButton, w.view.x(250), 2000);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QVERIFY(std::fabs(w.TravelTime - 20.0f) < 1e-4f);
    const QString low = format0_0(w.view.valueAt(9000)), high = format0_0(w.view.valueAt(2000));
    QCOMPARE(w.lblTravel[0]->text(), QStringLiteral("Travel %1 \u2192 %2 %: 20.0 s").arg(low, high));
    QCOMPARE(w.lblTravel[1]->text(), QStringLiteral("Travel down:"));

    // The downward stroke, marked right to left: the same positive time.
    w.pic_MouseDown(Qt::LeftButton, w.view.x(500), 9000);
    w.pic_MouseDown(Qt::LeftButton, w.view.x(375), 2000);
    QTest::mouseClick(w.cmdTravelDown, Qt::LeftButton);
    QVERIFY(std::fabs(w.TravelTime - 12.5f) < 1e-4f);
    QCOMPARE(w.lblTravel[1]->text(), QStringLiteral("Travel %1 \u2192 %2 %: 12.5 s").arg(high, low));
    QCOMPARE(w.lblTravel[0]->text(), QStringLiteral("Travel %1 \u2192 %2 %: 20.0 s").arg(low, high));
}

void TestReportWindow::travelButtonsNeedAFinishedMeasurement()
{
    Report r(500);
    frmHistory &w = r.load();
    // Without a finished measurement the button leaves the label at its default text.
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton); // no mark
    QCOMPARE(w.lblTravel[0]->text(), QStringLiteral("Travel up:"));

    w.pic_MouseDown(Qt::LeftButton, w.view.x(50), 9000); // one mark only
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QCOMPARE(w.lblTravel[0]->text(), QStringLiteral("Travel up:"));

    // The same two heights are used throughout, so this prefix fits every result below.
    const QString rise = QStringLiteral("Travel %1 \u2192 %2 %: ").arg(format0_0(w.view.valueAt(9000)), format0_0(w.view.valueAt(2000)));
    // Samples 50 to 150 are 100 samples apart, which is 10.0 s.
    w.pic_MouseDown(Qt::LeftButton, w.view.x(150), 2000);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QCOMPARE(w.lblTravel[0]->text(), rise + QStringLiteral("10.0 s"));

    // A third click starts a new measurement: nothing until the fourth.
    w.pic_MouseDown(Qt::LeftButton, w.view.x(400), 9000);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QCOMPARE(w.lblTravel[0]->text(), rise + QStringLiteral("10.0 s"));
    w.pic_MouseDown(Qt::LeftButton, w.view.x(450), 2000);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QCOMPARE(w.lblTravel[0]->text(), rise + QStringLiteral("5.0 s"));
}

void TestReportWindow::otherButtonCancels()
{
    Report r(100);
    r.rec.samples[60] = {12.5f, 10.0f};
    frmHistory &w = r.load();
    w.pic_MouseDown(Qt::LeftButton, 1500, 9000);
    w.pic_MouseDown(Qt::LeftButton, 3500, 2000);
    // Sample 60 reads as 12.5 − 10.0 = 2.5.
    w.pic_MouseDown(Qt::RightButton, w.view.x(60), 5000);
    QVERIFY(!w.marks.MarkPending);
    QVERIFY(!w.marks.MarkDone);
    QVERIFY(w.Line1->isHidden());
    // The cancelling click still reads the sample under it.
    QCOMPARE(w.lblSample->text(), QStringLiteral("Input Signal: 12.5\r\nFeedback Signal: 10.0\r\nError: 2.5"));
    // After the cancel, neither button has a measurement to report.
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QTest::mouseClick(w.cmdTravelDown, Qt::LeftButton);
    QCOMPARE(w.lblTravel[0]->text(), QStringLiteral("Travel up:"));
    QCOMPARE(w.lblTravel[1]->text(), QStringLiteral("Travel down:"));

    // A middle click during a pending measurement cancels it as well.
    w.pic_MouseDown(Qt::LeftButton, 1500, 9000);
    // A middle click at a point outside the plot clears a pending first mark.
    w.pic_MouseDown(Qt::MiddleButton, 500, 500);
    QVERIFY(!w.marks.MarkPending);
    QVERIFY(w.Line1->isHidden());
}

void TestReportWindow::loadingAgainClearsMarks()
{
    Report r(500);
    frmHistory &w = r.load();
    w.pic_MouseDown(Qt::LeftButton, 1500, 9000);
    w.pic_MouseDown(Qt::LeftButton, 3500, 2000);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    // This third mark leaves a measurement pending across the reload.
    w.pic_MouseDown(Qt::LeftButton, 5000, 5000); // pending

    // The data is changed in the window's own recording, and Form_Load then redraws from it.
    w.recording.samples.resize(50);
    w.Form_Load();
    QVERIFY(!w.marks.MarkPending);
    QVERIFY(!w.marks.MarkDone);
    QVERIFY(w.Line1->isHidden());
    // PlotStep stays 100 after the reload, while the marks, line and labels return to their
    // defaults.
    QCOMPARE(w.PlotStep, 100);
    QCOMPARE(w.lblPoints->text(), QStringLiteral("50"));
    QCOMPARE(w.lblTravel[0]->text(), QStringLiteral("Travel up:"));
    QCOMPARE(w.lblSample->text(), QStringLiteral("Sample: "));
    // The reload also dropped the finished measurement, so the button has nothing to show.
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    QCOMPARE(w.lblTravel[0]->text(), QStringLiteral("Travel up:"));
}

void TestReportWindow::realMouseEventsReachTheHandlers()
{
    Report r(100);
    frmHistory &w = r.load();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // One pixel is 12000 / width units across: allow for that.
    const double tolX = 12000.0 / w.pic->width() + 0.01;
    // toPoint rounds to the nearest pixel, which is the error the tolerance covers.
    const QPoint p1 = w.pic->toPixels(2000, 8000).toPoint();
    const QPoint p2 = w.pic->toPixels(6000, 3000).toPoint();
    QTest::mouseMove(w.pic, p2);
    QVERIFY(!w.lblPos->text().isEmpty());
    QTest::mouseClick(w.pic, Qt::LeftButton, {}, p1);
    QVERIFY(w.marks.MarkPending);
    QVERIFY(std::abs(w.marks.MarkX1 - 2000.0f) <= tolX);
    QTest::mouseClick(w.pic, Qt::LeftButton, {}, p2);
    QVERIFY(w.marks.MarkDone);
    QTest::mouseClick(w.cmdTravelUp, Qt::LeftButton);
    // 4000 units at 100 units a sample (99 samples across, end to end).
    const double unitsASecond = 10 * w.view.unitsPerSample;
    QVERIFY(std::abs(w.TravelTime - 4000 / unitsASecond) <= 2 * tolX / unitsASecond);
    // The cancelling right click still reads the sample under it.
    QTest::mouseClick(w.pic, Qt::RightButton, {}, p2);
    QVERIFY(!w.marks.MarkDone);
    QVERIFY(w.lblSample->text().startsWith(QStringLiteral("Input Signal: ")));
}

// QTEST_MAIN starts a full application, which the shown windows and synthetic mouse events need.
QTEST_MAIN(TestReportWindow)
#include "test_report_window.moc"
