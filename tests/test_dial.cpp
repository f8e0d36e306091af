// The dial's geometry and drag rules, without a window.
#include "link/commands.h"
#include "view/dial.h"

#include <QTest>
#include <cmath>

using namespace trellmar;
using namespace trellmar::dial;

namespace {
// The disc as the main window lays it out: 2175 twips square, centred in a 3135-twip box.
const Box Disc{480 * 1000.0 / 3135, 480 * 1000.0 / 3135, 2175 * 1000.0 / 3135, 2175 * 1000.0 / 3135};
constexpr double KnobW = 120, KnobH = 158;
} // namespace

class TestDial : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knobAndTexts_data();
    void knobAndTexts();
    void scaleFace();
    void drag_data();
    void drag();
};

// Each row gives a set point in tenths of a percent, the knob centre expected on the 1000-unit
// face, the text shown for it and the four digits sent for it; for example 5 shows as "0.5" and
// goes out as "0005".
void TestDial::knobAndTexts_data()
{
    QTest::addColumn<int>("sp");
    QTest::addColumn<double>("cx"); // knob centre
    QTest::addColumn<double>("cy");
    QTest::addColumn<QString>("rsp");
    QTest::addColumn<QString>("wire");

    QTest::newRow("0 %: lower left") << 0 << 287.9 << 712.2 << "0.0" << "0000";
    QTest::newRow("0.5 %") << 5 << 283.0 << 707.1 << "0.5" << "0005";
    QTest::newRow("1 %") << 10 << 278.1 << 701.9 << "1.0" << "0010";
    QTest::newRow("45 %") << 450 << 429.8 << 208.3 << "45.0" << "0450";
    QTest::newRow("50 %: top") << 500 << 499.8 << 200.0 << "50.0" << "0500";
    QTest::newRow("99.9 %") << 999 << 713.4 << 710.9 << "99.9" << "0999";
    QTest::newRow("100 %: lower right") << 1000 << 712.4 << 711.9 << "100.0" << "1000";
}

void TestDial::knobAndTexts()
{
    QFETCH(int, sp);
    QFETCH(double, cx);
    QFETCH(double, cy);
    QFETCH(QString, rsp);
    QFETCH(QString, wire);

    // knobTopLeft gives the knob's corner, so half the knob's size is added to compare its centre.
    const Point at = knobTopLeft(int16_t(sp), KnobW, KnobH);
    const double x = at.x + KnobW / 2, y = at.y + KnobH / 2;
    // Reference centres worked out beforehand with 3.141 for pi, to a tenth of a unit.
    QVERIFY2(std::abs(x - cx) < 0.06, qPrintable(QString::number(x)));
    QVERIFY2(std::abs(y - cy) < 0.06, qPrintable(QString::number(y)));
    // On radius 300, and within half a unit of 135 + 0.27 x sp screen degrees (3.141 is
    // not quite pi, so the angle drifts a little towards 100 %).
    QVERIFY(std::abs(std::hypot(x - 500, y - 500) - 300) < 1e-9);
    // Screen degrees with y growing downwards: at sp 500 the angle is 270, giving (500, 200),
    // straight up; the reference 499.8 is off by the 3.141 drift.
    const double a = (135 + 0.27 * sp) * M_PI / 180;
    QVERIFY(std::abs(x - (500 + 300 * std::cos(a))) < 0.5);
    QVERIFY(std::abs(y - (500 + 300 * std::sin(a))) < 0.5);
    QCOMPARE(rspText(int16_t(sp)), rsp);
    // The wire form is the zero-padded four digits between "%RS" and a carriage return, so 450
    // becomes "%RS0450\r".
    QCOMPARE(cmd::remoteSetPoint(int16_t(sp)), "%RS" + wire.toLatin1() + "\r");
}

void TestDial::scaleFace()
{
    // The face has its centre at (500, 500) and lines of length 400; the tight 1e-9 check below
    // holds because the reference uses the same 3.141 for pi, so any change of that constant shows
    // here.
    const auto lines = scaleLines();
    // 100 % first, at 405 degrees (lower right); 0 % last, at 135 (lower left); 27 apart.
    for (int i = 0; i <= 10; ++i) {
        QCOMPARE(lines[i].from.x, 500.0);
        QCOMPARE(lines[i].from.y, 500.0);
        const double t = (405 - 27 * i) * 3.141 / 180;
        QVERIFY(std::abs(lines[i].to.x - (500 + 400 * std::cos(t))) < 1e-9);
        QVERIFY(std::abs(lines[i].to.y - (500 + 400 * std::sin(t))) < 1e-9);
    }
    QVERIFY(lines[0].to.x > 780 && lines[0].to.y > 780);   // lower right
    QVERIFY(lines[10].to.x < 220 && lines[10].to.y > 780); // lower left
    // Index 5 is 405 - 135 = 270 degrees, so its end sits 400 above the centre.
    QVERIFY(std::abs(lines[5].to.y - 100) < 1);            // straight up at 50 %

    const Point zero = zeroLabelAt();
    QVERIFY(std::abs(zero.x - 149.6) < 0.1);
    QVERIFY(std::abs(zero.y - 800.7) < 0.1);
    const Point hundred = hundredLabelAt();
    QVERIFY(std::abs(hundred.x - 800.9) < 0.1);
    QVERIFY(std::abs(hundred.y - 800.1) < 0.1);
}

void TestDial::drag_data()
{
    // prev is the DialDragX left by the last move; buttons is an int so that rows can list
    // combinations and the test turns it back into Qt::MouseButtons.
    QTest::addColumn<int>("sp");
    QTest::addColumn<int>("prev");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<int>("newSp");
    QTest::addColumn<int>("newDragX");

    // Moves of 5 or more units step the set point by 10 and shorter ones by 1, as the 304 and 305
    // rows show against a previous 300.
    const int L = Qt::LeftButton, R = Qt::RightButton;
    // Upper half: rightwards turns up.
    QTest::newRow("upper, long right") << 100 << 300 << 320.0 << 300.0 << L << true << 110 << 320;
    QTest::newRow("upper, short right") << 100 << 300 << 304.0 << 300.0 << L << true << 101 << 304;
    QTest::newRow("upper, exactly 5 right is long") << 100 << 300 << 305.0 << 300.0 << L << true << 110 << 305;
    QTest::newRow("upper, long left") << 100 << 300 << 280.0 << 300.0 << L << true << 90 << 280;
    QTest::newRow("upper, short left") << 100 << 300 << 297.0 << 300.0 << L << true << 99 << 297;
    // A first move has prev 0, so even a start at x 400 counts as long.
    QTest::newRow("first step after start is long") << 0 << 0 << 400.0 << 300.0 << L << true << 10 << 400;
    // Lower half: leftwards turns up.
    QTest::newRow("lower, long left") << 500 << 600 << 580.0 << 700.0 << L << true << 510 << 580;
    QTest::newRow("lower, short left") << 500 << 600 << 598.0 << 700.0 << L << true << 501 << 598;
    QTest::newRow("lower, long right") << 500 << 600 << 620.0 << 700.0 << L << true << 490 << 620;
    QTest::newRow("lower, short right") << 500 << 600 << 601.0 << 700.0 << L << true << 499 << 601;
    QTest::newRow("Y 500 is the lower half") << 500 << 600 << 580.0 << 500.0 << L << true << 510 << 580;
    QTest::newRow("Y 499.9 is the upper half") << 500 << 600 << 580.0 << 499.9 << L << true << 490 << 580;
    // Limits.
    QTest::newRow("1000 stays 1000") << 1000 << 300 << 320.0 << 300.0 << L << true << 1000 << 320;
    QTest::newRow("995 long up caps at 1000") << 995 << 300 << 320.0 << 300.0 << L << true << 1000 << 320;
    QTest::newRow("3 long down floors at 0") << 3 << 300 << 280.0 << 300.0 << L << true << 0 << 280;
    QTest::newRow("0 short down stays 0") << 0 << 600 << 602.0 << 700.0 << L << true << 0 << 602;
    // Up and then a little down in one move: +10, DialDragX 301, 300.6 < 301 gives -1.
    QTest::newRow("up and down in one move") << 200 << 290 << 300.6 << 300.0 << L << true << 209 << 301;
    // After the step, DialDragX takes x rounded; here 299.4 rounds to 299, and being on the down
    // side in the lower half it costs 1 more, 210 becomes 209.
    QTest::newRow("mirror in the lower half") << 200 << 310 << 299.4 << 700.0 << L << true << 209 << 299;
    // Rounding of DialDragX: halves to even.
    QTest::newRow("X 302.5 rounds to 302") << 100 << 300 << 302.5 << 300.0 << L << true << 101 << 302;
    // 303.5 is a short step to 101, then rounds to 304 and lies below it, so one step back to 100;
    // 302.5 rounds down to 302 and takes no second step.
    QTest::newRow("X 303.5 rounds to 304, then steps back") << 100 << 300 << 303.5 << 300.0 << L << true << 100 << 304;
    // Purely vertical: counted (the knob is redrawn), nothing changes.
    QTest::newRow("vertical move") << 123 << 400 << 400.0 << 300.0 << L << true << 123 << 400;
    // Not counted.
    QTest::newRow("right button") << 100 << 300 << 320.0 << 300.0 << R << false << 100 << 300;
    QTest::newRow("left and right") << 100 << 300 << 320.0 << 300.0 << (L | R) << false << 100 << 300;
    QTest::newRow("no button") << 100 << 300 << 320.0 << 300.0 << 0 << false << 100 << 300;
    QTest::newRow("corner outside the disc") << 100 << 300 << 60.0 << 60.0 << L << false << 100 << 300;
    // Points on the disc's edges do not count, but 0.01 inside does: the x of 153.1 rounds to 153
    // and is 147 units left of 300, a long step down.
    QTest::newRow("on the disc's left edge") << 100 << 300 << Disc.left << 300.0 << L << false << 100 << 300;
    QTest::newRow("just inside the left edge") << 100 << 300 << Disc.left + 0.01 << 300.0 << L << true << 90 << 153;
    QTest::newRow("on the disc's bottom edge") << 100 << 600 << 580.0 << Disc.top + Disc.height << L << false << 100 << 600;
}

void TestDial::drag()
{
    QFETCH(int, sp);
    QFETCH(int, prev);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, buttons);
    QFETCH(bool, counted);
    QFETCH(int, newSp);
    QFETCH(int, newDragX);

    // dragStep gets the previous DialDragX and the present set point and returns whether the move
    // counted, with the new values of both.
    const Drag d = dragStep(Disc, int16_t(prev), x, y, Qt::MouseButtons(buttons), int16_t(sp));
    QCOMPARE(d.counted, counted);
    QCOMPARE(int(d.RemoteSP), newSp);
    QCOMPARE(int(d.DialDragX), newDragX);
}

QTEST_APPLESS_MAIN(TestDial)
#include "test_dial.moc"
