// What polling repaints: a lamp flash repaints the lamp and nothing under it, and what ends
// up on screen is, pixel for pixel, what a full repaint of the same state shows, with every
// shape painted through its parents.
#include "support/main_fixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>

using namespace trellmar;
using namespace trellmar::test;

namespace {

const QColor Grey(192, 192, 192), Yellow(255, 255, 0), Green(0, 255, 0);

// The names of the widgets painted since the last take().
class PaintLog : public QObject {
public:
    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    QStringList take() { return std::exchange(m_names, {}); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            m_names << o->objectName();
        return false;
    }

private:
    QStringList m_names;
};

// The window as it stands in its backing store: what the partial repaints left there.
QImage onScreen(QWidget &w)
{
    VirtualClock::drainEvents();
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The same window repainted whole, every shape drawn straight over its parents' painting.
// It starts the shapes' pictures afresh: take what is on screen before calling it.
QImage fullRepaint(QWidget &w)
{
    const QList<Shape *> shapes = w.findChildren<Shape *>();
    QList<Shape *> cached;
    for (Shape *s : shapes)
        if (s->cachedBackdrop()) {
            cached << s;
            s->setCachedBackdrop(false);
        }
    w.repaint();
    const QImage image = onScreen(w);
    for (Shape *s : cached)
        s->setCachedBackdrop(true);
    w.repaint();
    return image;
}

QColor centre(const QImage &screen, const QWidget *w)
{
    return screen.pixelColor(w->mapTo(w->window(), w->rect().center()));
}

} // namespace

class TestRepaint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cachedShapeLooksAsPlain_data();
    void cachedShapeLooksAsPlain();
    void lampStepsLookAsAFullRepaint_data();
    void lampStepsLookAsAFullRepaint();
    void pollCycleRepaintsOnlyWhatChanged();
    void idleTicksRepaintNothing();
};

void TestRepaint::cachedShapeLooksAsPlain_data()
{
    QTest::addColumn<Shape::Kind>("kind");
    QTest::addColumn<QString>("change");
    const std::pair<const char *, Shape::Kind> kinds[] = {{"circle", Shape::Kind::Circle},
                                                          {"rounded", Shape::Kind::RoundedRectangle},
                                                          {"rectangle", Shape::Kind::Rectangle}};
    for (const auto &[name, kind] : kinds)
        for (const char *change : {"colour", "disabled", "palette", "moved"})
            QTest::addRow("%s, %s", name, change) << kind << QString::fromLatin1(change);
}

void TestRepaint::cachedShapeLooksAsPlain()
{
    QFETCH(Shape::Kind, kind);
    QFETCH(QString, change);
    // A shape in a group box in a frame, partly over a label that lies beneath it.
    QWidget window;
    window.resize(220, 140);
    auto *frame = new QFrame(&window);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(10, 10, 200, 120);
    auto *group = new QGroupBox(QStringLiteral("Connect"), frame);
    group->setGeometry(10, 10, 180, 100);
    auto *label = new QLabel(QStringLiteral("Under the lamp"), group);
    label->setGeometry(20, 40, 120, 20);
    auto *shape = new Shape(kind, group);
    shape->setGeometry(30, 36, 40, 28);
    shape->setFill(Grey);
    shape->setCachedBackdrop(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Painted once with the pictures it keeps; then the change, which they must follow.
    QCOMPARE(centre(onScreen(window), shape), Grey);
    if (change == u"colour") {
        shape->setFill(Yellow);
        const QImage yellow = onScreen(window);
        QCOMPARE(centre(yellow, shape), Yellow);
        shape->setFill(Grey); // back to a colour already drawn once
        const QImage grey = onScreen(window);
        QCOMPARE(centre(grey, shape), Grey);
        QCOMPARE(grey, fullRepaint(window));
        shape->setFill(Yellow);
        QCOMPARE(yellow, fullRepaint(window));
        shape->setFill(Grey);
    } else if (change == u"disabled") {
        group->setEnabled(false); // the label beneath greys out
    } else if (change == u"palette") {
        QPalette pal = group->palette();
        pal.setColor(QPalette::Window, QColor(200, 220, 255));
        group->setPalette(pal);
        group->setAutoFillBackground(true);
    } else {
        shape->move(60, 30);
    }
    const QImage shown = onScreen(window);
    QCOMPARE(centre(shown, shape), Grey);
    QCOMPARE(shown, fullRepaint(window));
}

void TestRepaint::lampStepsLookAsAFullRepaint_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QColor>("tx");
    QTest::addColumn<QColor>("rx");
    QTest::newRow("transmit lamp on") << 1 << Yellow << Grey;
    QTest::newRow("receive lamp on") << 2 << Yellow << Green;
    QTest::newRow("transmit lamp off") << 3 << Grey << Green;
    QTest::newRow("receive lamp off") << 4 << Grey << Grey;
}

void TestRepaint::lampStepsLookAsAFullRepaint()
{
    QFETCH(int, steps);
    QFETCH(QColor, tx);
    QFETCH(QColor, rx);
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.run(100); // the identity reply's flash is over
    w.cmdMonitor->click();
    // The second poll cycle: the lamps' pictures are drawn by then, so this is the steady state.
    const std::function<bool()> step[] = {
        [&] { return w.shpTx->fill() == Yellow; },
        [&] { return w.shpRx->fill() == Green; },
        [&] { return w.shpTx->fill() == Grey; },
        [&] { return w.shpRx->fill() == Grey; },
    };
    for (const auto &s : step)
        QVERIFY(f.runUntil(s, 200));
    for (int i = 0; i < steps; ++i)
        QVERIFY(f.runUntil(step[i], 200));
    QCOMPARE(w.shpTx->fill(), tx);
    QCOMPARE(w.shpRx->fill(), rx);

    const QImage screen = onScreen(w);
    QCOMPARE(centre(screen, w.shpTx), tx);
    QCOMPARE(centre(screen, w.shpRx), rx);
    QCOMPARE(screen, fullRepaint(w));
}

void TestRepaint::pollCycleRepaintsOnlyWhatChanged()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.sim.setPhysicsRunning(false); // steady readings: the display tick changes nothing
    w.cmdMonitor->click();
    // Monitor mode never reads the level: its box turns stale once, after a second.
    f.run(frmMain::StaleAfterMs + 500);
    QCOMPARE(w.txtLV->palette().color(QPalette::Text), QColor(128, 128, 128));
    QVERIFY(f.runUntil([&] { return w.shpTx->fill() == Grey && w.shpRx->fill() == Grey; }, 200));
    PaintLog log;
    const auto step = [&](const std::function<bool()> &cond) {
        log.take();
        if (!f.runUntil(cond, 200))
            return QStringList{QStringLiteral("(no step)")};
        VirtualClock::drainEvents();
        QStringList painted = log.take();
        painted.sort();
        painted.removeDuplicates();
        return painted;
    };
    for (int cycle = 0; cycle < 3; ++cycle) {
        QCOMPARE(step([&] { return w.shpTx->fill() == Yellow; }), QStringList{QStringLiteral("shpTx")});
        // The reply: its lamp and the chart it redraws.
        QCOMPARE(step([&] { return w.shpRx->fill() == Green; }), (QStringList{QStringLiteral("pic"), QStringLiteral("shpRx")}));
        QCOMPARE(step([&] { return w.shpTx->fill() == Grey; }), QStringList{QStringLiteral("shpTx")});
        QCOMPARE(step([&] { return w.shpRx->fill() == Grey; }), QStringList{QStringLiteral("shpRx")});
    }
}

void TestRepaint::idleTicksRepaintNothing()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.run(1000);
    VirtualClock::drainEvents();
    PaintLog log;
    int ticks = 0;
    QObject::connect(w.tmrDisp, &Timer::timeout, &w, [&] { ++ticks; });
    QObject::connect(w.tmrRecLabel, &Timer::timeout, &w, [&] { ++ticks; });
    f.run(2000);
    VirtualClock::drainEvents();
    QCOMPARE(ticks, 8 + 4);
    QCOMPARE(log.take(), QStringList{});
}

QTEST_MAIN(TestRepaint)
#include "test_repaint.moc"
