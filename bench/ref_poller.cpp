// trellmar-ref-poller: what Monitor mode costs when a program does nothing but its visible
// work, written the plain Qt way. bench/monitor-cpu.sh runs it beside trellmar, each against
// its own simulator, and holds trellmar's CPU against it.
//
// It polls over QSerialPort (9600 8N1) every 100 ms, lights a transmit lamp yellow for 50 ms
// after each poll and a receive lamp green for 50 ms after each reply, shows four value boxes
// refreshed four times a second, and redraws a 101-point chart of trellmar's chart size on
// every live reply. Nothing else: no cylinder, no dial, no frames.
//   trellmar-ref-poller --port DEVICE [--mode monitor|scan|remote|idle]
// monitor: "?C" on every tick; scan: "?C" and "?A" by turns; remote: "%RS0000" on every tick
// (no reply); idle: connected, nothing sent.

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPainter>
#include <QSerialPort>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdio>

namespace {

// trellmar lays its windows out in twips, 15 to a pixel.
constexpr int px(int twips) { return twips / 15; }

class Lamp : public QWidget {
public:
    using QWidget::QWidget;
    void setColour(const QColor &c)
    {
        if (c == m_colour)
            return;
        m_colour = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::black);
        p.setBrush(m_colour);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QColor m_colour{192, 192, 192};
};

class Chart : public QWidget {
public:
    explicit Chart(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        sp.fill(0);
        pv.fill(0);
    }
    void add(int spPercent, int pvPercent)
    {
        std::move(sp.begin() + 1, sp.end(), sp.begin());
        std::move(pv.begin() + 1, pv.end(), pv.begin());
        sp.back() = spPercent;
        pv.back() = pvPercent;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_grid.size() != size())
            drawGrid();
        QPainter p(this);
        p.drawPixmap(0, 0, m_grid);
        trace(p, sp, QColor(255, 255, 0));
        trace(p, pv, QColor(0, 255, 0));
    }

private:
    // The plot area is the middle 10/12 of the box, as in trellmar's chart.
    QPointF at(int i, int percent) const
    {
        return {width() * (1 + i / 10.0) / 12.0, height() * (11 - percent / 10.0) / 12.0};
    }
    void trace(QPainter &p, const std::array<int, 101> &v, const QColor &c)
    {
        std::array<QPointF, 101> pts;
        for (int i = 0; i < 101; ++i)
            pts[size_t(i)] = at(i, v[size_t(i)]);
        p.setPen(c);
        p.drawPolyline(pts.data(), int(pts.size()));
    }
    void drawGrid()
    {
        m_grid = QPixmap(size());
        m_grid.fill(Qt::black);
        QPainter p(&m_grid);
        p.setPen(QColor(64, 64, 64));
        for (int i = 0; i <= 10; ++i) {
            p.drawLine(at(0, 10 * i), at(100, 10 * i));
            p.drawLine(at(10 * i, 0), at(10 * i, 100));
        }
        p.setPen(QColor(0, 255, 255));
        for (int i = 0; i <= 10; ++i) {
            p.drawText(at(0, 10 * i) - QPointF(30, -4), QString::number(10 * i));
            p.drawText(at(10 * i, 0) + QPointF(-6, 14), QString::number(i * 10));
        }
    }

    QPixmap m_grid;
    std::array<int, 101> sp, pv;
};

QLineEdit *valueBox(QWidget *parent, int l, int t, const QColor &bg)
{
    auto *e = new QLineEdit(QStringLiteral("---"), parent);
    e->setGeometry(px(l), px(t), px(1455), px(495));
    QFont f(QStringLiteral("Arial Rounded MT Bold"));
    f.setPointSizeF(15.75);
    f.setBold(true);
    f.setStyleHint(QFont::SansSerif);
    e->setFont(f);
    e->setAlignment(Qt::AlignCenter);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, bg);
    e->setPalette(pal);
    return e;
}

// A reading of a reply field: five characters, sign included, in tenths of a percent.
bool field(const QByteArray &reply, int at, int &tenths)
{
    if (reply.size() < at + 5)
        return false;
    bool ok = false;
    tenths = reply.mid(at, 5).toInt(&ok);
    return ok;
}

QString shown(int tenths) { return tenths < 0 ? QStringLiteral("OPEN") : QString::number(tenths / 10.0, 'f', 1); }

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QFont uiFont(QStringLiteral("Sans Serif"));
    uiFont.setPointSizeF(8);
    QApplication::setFont(uiFont);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Serial device."), QStringLiteral("DEVICE"));
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("monitor, scan, remote or idle."),
                                        QStringLiteral("MODE"), QStringLiteral("monitor"));
    parser.addOption(portOption);
    parser.addOption(modeOption);
    parser.process(app);
    const QString mode = parser.value(modeOption);

    QWidget window;
    window.setWindowTitle(QStringLiteral("reference poller"));
    window.setFixedSize(px(15180), px(9570));
    std::array<QLineEdit *, 4> boxes = {valueBox(&window, 1320, 360, QColor(255, 255, 128)),
                                        valueBox(&window, 1320, 1080, QColor(128, 255, 128)),
                                        valueBox(&window, 1320, 1800, QColor(255, 192, 192)),
                                        valueBox(&window, 1320, 2520, QColor(192, 192, 0))};
    auto *chart = new Chart(&window);
    chart->setGeometry(px(6480), px(600), px(8175), px(3615));
    auto *rxLamp = new Lamp(&window);
    rxLamp->setGeometry(px(7920), px(8760), px(255), px(255));
    auto *txLamp = new Lamp(&window);
    txLamp->setGeometry(px(8400), px(8760), px(255), px(255));
    window.show();

    QSerialPort port(parser.value(portOption));
    port.setBaudRate(9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "trellmar-ref-poller: %s\n", qPrintable(port.errorString()));
        return 1;
    }

    QTimer txOff, rxOff;
    txOff.setInterval(50);
    rxOff.setInterval(50);
    QObject::connect(&txOff, &QTimer::timeout, [&] { txOff.stop(); txLamp->setColour(QColor(192, 192, 192)); });
    QObject::connect(&rxOff, &QTimer::timeout, [&] { rxOff.stop(); rxLamp->setColour(QColor(192, 192, 192)); });

    std::array<QString, 4> texts = {QStringLiteral("---"), QStringLiteral("---"), QStringLiteral("---"), QStringLiteral("---")};
    QByteArray pending;
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        pending += port.readAll();
        qsizetype end;
        while ((end = pending.indexOf('\r')) >= 0) {
            const QByteArray reply = pending.left(end);
            pending.remove(0, end + 1);
            rxLamp->setColour(QColor(0, 255, 0));
            rxOff.start();
            int sp = 0, pv = 0, er = 0, lv = 0;
            if (reply.startsWith('C') && field(reply, 1, sp) && field(reply, 7, pv) && field(reply, 13, er)) {
                texts[0] = shown(sp);
                texts[1] = shown(pv);
                texts[2] = shown(er);
                chart->add(qRound(std::max(sp, 0) / 10.0), qRound(std::max(pv, 0) / 10.0));
            } else if (reply.startsWith('A') && field(reply, 1, lv)) {
                texts[3] = shown(lv);
            }
        }
    });

    QTimer display;
    display.setInterval(250);
    QObject::connect(&display, &QTimer::timeout, [&] {
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i]->text() != texts[i])
                boxes[i]->setText(texts[i]);
    });
    display.start();

    int phase = 0;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (mode == u"remote")
            port.write("%RS0000\r");
        else
            port.write(mode == u"scan" && phase ? "?A\r" : "?C\r");
        phase = 1 - phase;
        txLamp->setColour(QColor(255, 255, 0));
        txOff.start();
    });
    if (mode != u"idle")
        poll.start();
    return app.exec();
}
