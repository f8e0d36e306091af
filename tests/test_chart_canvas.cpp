// The chart canvas on a picture box: a frame kept ready and traces drawn as polylines must
// leave exactly the pixels that drawing them call by call leaves.
#include "core/chart_canvas.h"
#include "kit/picture_canvas.h"
#include "view/trend_chart.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>

using namespace trellmar;

namespace {

// Draws every call straight onto the box, as the charts did before a frame was kept.
class DirectCanvas final : public ChartCanvas {
public:
    explicit DirectCanvas(PictureBox &box) : m_box(box) {}
    void Cls() override { m_box.Cls(); }
    void Line(double x1, double y1, double x2, double y2, Rgb c) override { m_box.Line(x1, y1, x2, y2, qcolor(c)); }
    void Print(double x, double y, const QString &text, Rgb c) override { m_box.Print(x, y, text, qcolor(c)); }

private:
    PictureBox &m_box;
};

std::unique_ptr<PictureBox> chartBox()
{
    auto box = std::make_unique<PictureBox>();
    box->resize(545, 241); // the live chart's size
    box->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    box->setBackground(Qt::black);
    box->setScale(chart::Scale, chart::Scale);
    return box;
}

TrendState randomTrend(quint32 seed)
{
    QRandomGenerator rng(seed);
    TrendState t;
    for (int i = 0; i <= t.TrendLength; ++i)
        t.TrendBuffer[size_t(i)] = {int16_t(rng.bounded(0, 111)), int16_t(rng.bounded(0, 111)), true, true};
    return t;
}

} // namespace

class TestChartCanvas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptFrameAndPolylinesMatchDirectDrawing_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("flat start") << quint32(0);
        for (quint32 seed : {1u, 2u, 3u, 42u})
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(seed))) << seed;
    }

    void keptFrameAndPolylinesMatchDirectDrawing()
    {
        QFETCH(quint32, seed);
        const TrendState trend = seed == 0 ? TrendState{} : randomTrend(seed);

        // Every frame line, label and trace segment drawn one call at a time.
        auto direct = chartBox();
        DirectCanvas directCanvas(*direct);
        {
            PictureBox::Batch batch(*direct);
            drawTrendChart(directCanvas, trend);
        }

        // The kept canvas draws a different chart first, so the second redraw copies the frame in.
        auto kept = chartBox();
        PictureCanvas keptCanvas(*kept);
        for (const TrendState &t : {randomTrend(seed + 1000), trend}) {
            PictureBox::Batch batch(*kept);
            drawTrendChart(keptCanvas, t);
        }
        QCOMPARE(kept->image(), direct->image());
    }

    void frameIsDrawnAgainWhenTheLabelsChange()
    {
        auto box = chartBox();
        PictureCanvas canvas(*box);
        TimeLabels tens{}, ones{};
        for (int i = 0; i <= 10; ++i) {
            tens[size_t(i)] = 10.0 * i;
            ones[size_t(i)] = i;
        }
        canvas.Frame(ones);
        const QImage first = box->image();
        canvas.Frame(tens);
        QVERIFY(box->image() != first);

        auto fresh = chartBox();
        DirectCanvas direct(*fresh);
        drawChartFrame(direct, tens);
        QCOMPARE(box->image(), fresh->image());
    }
};

QTEST_MAIN(TestChartCanvas)
#include "test_chart_canvas.moc"
