/*
 * Builds and runs the main window of a program that talks to a cylinder controller, showing set
 * point, process value, error and oil level, a trend chart, a remote set-point dial and panels for
 * calibration, setup and connection. The constructor lays out every widget in twips, creates the
 * window's own timers and borrows the poller's and remote control's, and only then wires signals,
 * since the wiring needs both widgets and timers. Data arrives through ControllerSession signals
 * and the Poller's Live values; a 250 ms display timer copies those values onto the boxes, the
 * cylinder drawing and the valve lamps. Link loss, recovery, monitoring, scanning and closing each
 * switch groups of controls on or off and keep notices and tooltips in step.
 */
#include "app/frm_main.h"

#include "kit/frm_splash.h"
#include "ui/frm_cal_out.h"
#include "ui/frm_parameters.h"
#include "core/numbers.h"
#include "core/live_sample.h"
#include "core/settings_keys.h"
#include "link/reply_decoder.h"
#include "params/parameter_codec.h"
#include "report/signature_analysis.h"
#include "view/cylinder_view.h"
#include "kit/picture_canvas.h"
#include "ui/frm_step_response.h"
#include "view/trend_chart.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QSettings>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace trellmar {

namespace {

// Grey for a link lamp that is not lit; the Tx and Rx lamps fall back to it 50 ms after each send
// or reply.
const QColor LampIdle(192, 192, 192);
// Red for the "Connection Lost" text; onLinkBack puts the default palette back.
const QColor LostText(200, 0, 0);
// Grey text for a value box whose field the poller reports as stale, instead of the normal black.
const QColor StaleText(128, 128, 128);
// Grey fill for a valve or relay lamp whose field is stale, so it shows no on or off state.
const QColor StaleLamp(128, 128, 128);

// Yellow lights the Tx lamp when the poller or remote control sends.
const QColor TxLit(255, 255, 0);
// Green lights the Rx lamp on every reply that reaches cm_OnComm.
const QColor RxLit(0, 255, 0);

// Sets the Qt object name and hands the same pointer back, so a widget can be named where it is
// created.
template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// A boxed, sunken frame placed with the same twips geometry as every other control here.
QFrame *plainFrame(QWidget *parent, const QString &name, int l, int t, int w, int h)
{
    auto *f = control<QFrame>(parent, name, l, t, w, h);
    f->setFrameShape(QFrame::Box);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// A captioned group box; its children are placed relative to it.
QGroupBox *groupFrame(QWidget *parent, const QString &name, const QString &caption, int l, int t, int w, int h)
{
    return control<QGroupBox>(parent, name, l, t, w, h, caption);
}

// The default width of 1200 and height of 255 fit a one-line caption; an empty name leaves the
// label unnamed.
QLabel *label(QWidget *parent, const QString &text, int l, int t, int w = 1200, int h = 255,
              const QString &name = {})
{
    return control<QLabel>(parent, name, l, t, w, h, text);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, int l, int t, int w, int h)
{
    return control<QPushButton>(parent, name, l, t, w, h, caption);
}

// Each reading box starts with "100.0" until the first display tick overwrites it; bg and fg set
// the box's base and text colours, which showStaleness and showRspEdited later change on the text
// side only.
QLineEdit *valueBox(QWidget *parent, const QString &name, const QColor &bg, const QColor &fg,
                    int l, int t, int w, int h)
{
    auto *e = control<QLineEdit>(parent, name, l, t, w, h, QStringLiteral("100.0"));
    e->setFont(pointFont(QStringLiteral("Arial Rounded MT Bold"), 15.75, true));
    e->setAlignment(Qt::AlignCenter);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, bg);
    pal.setColor(QPalette::Text, fg);
    e->setPalette(pal);
    return e;
}

// Without auto-fill the Window colour set here would not be painted behind the widget.
void setTextColour(QWidget *w, const QColor &fg, const QColor &bg)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, fg);
    pal.setColor(QPalette::Window, bg);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Creates a drawn Shape parented to the widget, with its fill and twips geometry; doubles let the
// dial and cylinder code place shapes at fractional twips.
Shape *shape(QWidget *parent, const QString &name, Shape::Kind kind, const QColor &fill,
             double l, double t, double w, double h)
{
    auto *s = named(new Shape(kind, parent), name);
    s->setFill(fill);
    s->setTwips(l, t, w, h);
    return s;
}

// The SP marker: a yellow diamond with a black arrow pointing at the cylinder.
QPixmap markerIcon()
{
    // 32 by 32 pixels on a transparent ground: the diamond touches the middle of each edge, and
    // the arrowhead at x 25 points right, towards the cylinder to the marker's right.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 255, 0));
    p.drawPolygon(QPolygonF({{16, 1}, {31, 16}, {16, 31}, {1, 16}}));
    p.setPen(QPen(Qt::black, 2.5));
    p.drawLine(QPointF(7, 16), QPointF(23, 16));
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({{25, 16}, {19, 11}, {19, 21}}));
    return pm;
}

// The arrow buttons show a drawn triangle instead of a caption.
QIcon triangleIcon(bool up)
{
    // A navy triangle on a transparent 28 pixel square, pointing up or down; cmdUp and cmdDown
    // show it at 24 pixels.
    QPixmap pm(28, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    if (up)
        p.drawPolygon(QPolygonF({{14, 4}, {25, 23}, {3, 23}}));
    else
        p.drawPolygon(QPolygonF({{3, 5}, {25, 5}, {14, 24}}));
    return QIcon(pm);
}

} // namespace

// The references bound here point into the session and its link, poller and remote control, which
// must outlive this window. Window flags give a fixed-size window with only a title and a close
// button.
frmMain::frmMain(ControllerSession &s, Dialogs &d, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session(s), dialogs(d), clock(s.clock), link(s.link), cm(s.link.cm), tmrWait(s.link.tmrWait),
      LinkFlags(s.link.LinkFlags), cdia(d), poller(s.poller), recorder(s.recorder), remoteControl(s.remote),
      procedure(s.procedure), Live(s.poller.Live), ScanPhase(s.poller.ScanPhase), Trend(s.poller.Trend)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Trellmar"));
    // The window is 15180 by 9570 twips, converted to pixels by twips(); every control below is
    // placed in the same unit.
    setFixedSize(twips(15180), twips(9570));
    buildLayout();

    // The display timer runs four times a second from the start; tmrRecLabel runs every 500 ms
    // from the start too.
    tmrDisp = timer(QStringLiteral("tmrDisp"), 250, true);
    tmrRecLabel = timer(QStringLiteral("tmrRecLabel"), 500, true);
    // These three timers belong to the poller and remote control; the window only holds pointers
    // to them and neither creates nor deletes them.
    tmrScan = &poller.tmrScan;
    tmrRScan = &remoteControl.tmrRScan;
    tmrRPoll = &remoteControl.tmrRPoll;
    // Tx and Rx start stopped: a send or reply starts them and their handlers stop them again,
    // giving a 50 ms blink.
    tmrTx = timer(QStringLiteral("tmrTx"), 50, false);
    tmrRx = timer(QStringLiteral("tmrRx"), 50, false);
    tmrRepeat = timer(QStringLiteral("tmrRepeat"), RepeatDelayMs, false);
    // Must come after buildLayout and after every timer above, because it connects to those
    // widgets and timers and a null pointer there would fail.
    connectHandlers();
}

// Every timer here runs on the session clock and is a child of the window, so Qt deletes it with
// the window; it is started only when asked.
Timer *frmMain::timer(const QString &name, int ms, bool enabled)
{
    auto *t = named(new Timer(clock, this), name);
    t->setInterval(ms);
    if (enabled)
        t->start();
    return t;
}

frmMain::~frmMain()
{
    delete m_splash;
}

void frmMain::buildLayout()
{
    // Frame1 holds the cylinder, chart, dial and panels; the builders below fill it in this order
    // and later builders place their frames over earlier ones.
    Frame1 = plainFrame(this, QStringLiteral("Frame1"), 240, 120, 14775, 7455);
    buildCylinderView();
    buildChartFrame();
    buildDial();
    buildPanels();
    buildConnectFrames();

    // Frame2 is the lower left strip with the maker's labels, the access notice and the
    // commissioning button.
    Frame2 = plainFrame(this, QStringLiteral("Frame2"), 240, 7680, 6735, 1815);
    addMakerLabels(Frame2, 240, 120);
    // Only shown for something the technician must know about the link.
    // Two short lines fit under the maker's name, below the logo.
    lblAccess = label(Frame2, QString(), 240, 1455, 6375, 345, QStringLiteral("lblAccess"));
    // A notice can be long: the small font and word wrap keep it inside its 6375 by 345 twips.
    lblAccess->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    lblAccess->setWordWrap(true);
    lblAccess->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(lblAccess, QColor(160, 0, 0), palette().color(QPalette::Window));
    lblAccess->hide();
    // The commissioning button is wired here rather than in connectHandlers, as no member holds
    // it.
    connect(button(Frame2, QStringLiteral("cmdCommissioning"), QStringLiteral("Commissioning\nRecord\u2026"), 4680, 360, 1815, 615),
            &QPushButton::clicked, this, &frmMain::cmdCommissioning_Click);
}

void frmMain::buildCylinderView()
{
    // Frame3 holds the three reading boxes in yellow, green and pink, the colours the chart legend
    // reuses for SP and PV.
    Frame3 = plainFrame(Frame1, QStringLiteral("Frame3"), 3360, 240, 2535, 2295);
    label(Frame3, QStringLiteral("SP:"), 120, 360, 780);
    label(Frame3, QStringLiteral("PV:"), 120, 1080, 780);
    label(Frame3, QStringLiteral("Error:"), 120, 1800, 780);
    txtSP = valueBox(Frame3, QStringLiteral("txtSP"), QColor(255, 255, 128), Qt::black, 960, 240, 1455, 495);
    txtPV = valueBox(Frame3, QStringLiteral("txtPV"), QColor(128, 255, 128), Qt::black, 960, 960, 1455, 495);
    txtER = valueBox(Frame3, QStringLiteral("txtER"), QColor(255, 192, 192), Qt::black, 960, 1680, 1455, 495);

    // The navy cylinder body spans 840..3135 by 480..4815 twips; the piston, marker and oil column
    // are moved against these bounds on every display tick.
    shpCylinder = shape(Frame1, QStringLiteral("shpCylinder"), Shape::Kind::Rectangle, QColor(0, 0, 128),
                        840, 480, 2295, 4335);
    // Hidden until showSimulation finds the link simulated; it sits in the 90 twips strip above
    // the cylinder.
    lblSimulated = label(Frame1, QStringLiteral("Simulated controller"), 840, 90, 2295, 330, QStringLiteral("lblSimulated"));
    lblSimulated->setAlignment(Qt::AlignCenter);
    QFont bold = lblSimulated->font();
    bold.setBold(true);
    lblSimulated->setFont(bold);
    lblSimulated->setAutoFillBackground(true);
    setTextColour(lblSimulated, Qt::black, QColor(255, 191, 0));
    lblSimulated->setToolTip(QStringLiteral("The readings come from a simulated controller, not a unit in the field."));
    lblSimulated->hide();
    // The piston starts near the cylinder's bottom and is moved by tmrDisp_Timer to the top
    // placeCylinder gives.
    shpPiston = shape(Frame1, QStringLiteral("shpPiston"), Shape::Kind::Rectangle, QColor(0, 192, 192),
                      840, 4200, 2295, 255);
    // The SP marker is a 480 twips picture left of the cylinder; only its vertical position
    // changes later.
    imgSP = control<QLabel>(Frame1, QStringLiteral("imgSP"), 240, 4560, 480, 480);
    imgSP->setPixmap(markerIcon());
    imgSP->setScaledContents(true);

    // The tank is filled with the window colour so only its outline stands out; the level shape
    // inside it does the filling.
    shpOil = shape(Frame1, QStringLiteral("shpOil"), Shape::Kind::RoundedRectangle, palette().color(QPalette::Window),
                   3360, 3000, 975, 1815);
    // The level starts with zero height at 4815, the tank's bottom (3000 + 1815), and grows
    // upwards as the oil reading rises.
    shpLevel = shape(Frame1, QStringLiteral("shpLevel"), Shape::Kind::RoundedRectangle, QColor(192, 192, 0),
                     3360, 4815, 960, 0);
    Label8 = label(Frame1, QStringLiteral("OIL"), 3480, 3720, 600, 255, QStringLiteral("Label8"));
    // A translucent background lets the oil column show through the "OIL" caption.
    Label8->setAttribute(Qt::WA_TranslucentBackground);
    QPalette oilPal = Label8->palette();
    oilPal.setColor(QPalette::WindowText, QColor(128, 128, 0));
    Label8->setPalette(oilPal);
    Label8->setFont(pointFont(QStringLiteral("Sans Serif"), 9, true));
    txtLV = valueBox(Frame1, QStringLiteral("txtLV"), QColor(192, 192, 0), Qt::black, 4440, 4320, 1455, 495);

    Frame4 = plainFrame(Frame1, QStringLiteral("Frame4"), 4440, 2880, 1455, 1335);
    label(Frame4, QStringLiteral("UP"), 120, 240, 480);
    label(Frame4, QStringLiteral("DN"), 120, 600, 480);
    label(Frame4, QStringLiteral("RELAY"), 120, 960, 720);
    // The three lamps start black (off); tmrDisp_Timer recolours them from the valve and relay
    // states.
    shpUp = shape(Frame4, QStringLiteral("shpUp"), Shape::Kind::RoundedRectangle, Qt::black, 480, 240, 855, 255);
    shpDn = shape(Frame4, QStringLiteral("shpDn"), Shape::Kind::RoundedRectangle, Qt::black, 480, 600, 855, 255);
    shpRelay = shape(Frame4, QStringLiteral("shpRelay"), Shape::Kind::RoundedRectangle, Qt::black, 840, 960, 495, 255);
    // Lamps change colour several times a second, so each keeps a cached backdrop and repaints
    // alone.
    for (Shape *lamp : {shpUp, shpDn, shpRelay})
        lamp->setCachedBackdrop(true);

    // Piston over cylinder, column over tank, "OIL" over the column.
    shpPiston->raise();
    shpLevel->raise();
    Label8->raise();
}

void frmMain::buildChartFrame()
{
    // The chart frame is black with white text, matching the chart's own background from
    // ChartColour::Background.
    Frame11 = plainFrame(Frame1, QStringLiteral("Frame11"), 6120, 240, 8415, 4335);
    setTextColour(Frame11, Qt::white, Qt::black);
    pic = control<PictureBox>(Frame11, QStringLiteral("pic"), 120, 240, 8175, 3615);
    pic->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    pic->setBackground(qcolor(ChartColour::Background));
    // The canvas draws onto pic; Plot hands it to drawTrendChart together with the trend data.
    m_chart = std::make_unique<PictureCanvas>(*pic);

    // The two legend colours are the SP and PV box colours, so chart lines match the boxes.
    const QColor legend[2] = {QColor(255, 255, 128), QColor(128, 255, 128)};
    const int legendLeft[2] = {240, 1560};
    const int lineLeft[2] = {600, 1920};
    const QString legendText[2] = {QStringLiteral("SP :"), QStringLiteral("PV :")};
    for (int i = 0; i < 2; ++i) {
        lblLegend[i] = label(Frame11, legendText[i], legendLeft[i], 3960, 360, 255, QStringLiteral("lblLegend_%1").arg(i));
        setTextColour(lblLegend[i], Qt::white, Qt::black);
        LineLegend[i] = named(new QFrame(Frame11), QStringLiteral("LineLegend_%1").arg(i));
        LineLegend[i]->setAutoFillBackground(true);
        QPalette pal = LineLegend[i]->palette();
        pal.setColor(QPalette::Window, legend[i]);
        LineLegend[i]->setPalette(pal);
        // Each legend line is a one-pixel-high strip 480 twips long, to the right of its caption.
        LineLegend[i]->setGeometry(twips(lineLeft[i]), twips(4080), twips(480), 1);
    }
    cmdPause = button(Frame11, QStringLiteral("cmdPause"), QStringLiteral("PAUSE"), 2760, 3960, 855, 255);
    cmdRecord = button(Frame11, QStringLiteral("cmdRecord"), QStringLiteral("REC"), 3840, 3960, 855, 255);
    lblHistory = label(Frame11, QStringLiteral("00000"), 5400, 3960, 1200, 255, QStringLiteral("lblHistory"));
    setTextColour(lblHistory, QColor(0, 128, 0), Qt::black);
    lblRec = label(Frame11, QStringLiteral("REC"), 6840, 3960, 540, 255, QStringLiteral("lblRec"));
    setTextColour(lblRec, QColor(0, 255, 0), Qt::black);
    lblPause = label(Frame11, QStringLiteral("PAUSED"), 7440, 3960, 900, 255, QStringLiteral("lblPause"));
    setTextColour(lblPause, QColor(255, 255, 0), Qt::black);
    // A 7-point font lets PAUSE and REC fit their 255 twips high buttons.
    for (QWidget *w : {static_cast<QWidget *>(cmdPause), static_cast<QWidget *>(cmdRecord)})
        w->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    // History count, REC and PAUSED labels stay hidden until recording or pausing shows them.
    lblHistory->hide();
    lblRec->hide();
    lblPause->hide();
    prepareRecording();
}

void frmMain::buildDial()
{
    // picDial is the remote set-point dial; its mouse moves are wired to picDial_MouseMove.
    picDial = control<PictureBox>(Frame1, QStringLiteral("picDial"), 10200, 4680, 3135, 2775);
    picDial->setBackground(QColor(224, 224, 224));
    // Dial and knob are placed at the origin here; prepareDialFace in Form_Load gives them their
    // final sizes and places.
    shpDial = shape(picDial, QStringLiteral("shpDial"), Shape::Kind::Circle, QColor(192, 192, 192), 0, 0, 2175, 1935);
    shpKnob = shape(picDial, QStringLiteral("shpKnob"), Shape::Kind::Circle, QColor(224, 224, 224), 0, 0, 375, 495);
    shpKnob->raise();

    Label7 = label(Frame1, QStringLiteral("Remote SP"), 13440, 4680, 1215, 255, QStringLiteral("Label7"));
    txtRSP = valueBox(Frame1, QStringLiteral("txtRSP"), QColor(0, 0, 192), Qt::white, 13440, 4980, 1215, 495);
    // Shows "0.0" until the remote control reports a set point through UpdateDial.
    txtRSP->setText(QStringLiteral("0.0"));
    // The arrows a little shorter than designed, to make room for the signature's button.
    cmdUp = button(Frame1, QStringLiteral("cmdUp"), QString(), 13560, 5580, 615, 495);
    cmdDown = button(Frame1, QStringLiteral("cmdDown"), QString(), 13560, 6075, 615, 495);
    cmdUp->setIcon(triangleIcon(true));
    cmdDown->setIcon(triangleIcon(false));
    cmdUp->setIconSize(QSize(24, 24));
    cmdDown->setIconSize(QSize(24, 24));

    // Restored from the ReadValues setting, false by default.
    chkReadValues = control<QCheckBox>(Frame1, QStringLiteral("chkReadValues"), 13440, 6585, 1320, 255,
                                       QStringLiteral("Read values"));
    cmdSignature = button(Frame1, QStringLiteral("cmdSignature"), QStringLiteral("Signature\u2026"), 13440, 6840, 1215, 285);
    cmdSignature->setToolTip(QStringLiteral("Signature Test: dead band, hysteresis, resolution and linearity"));
    // Signature and Step Test start disabled; showRemoteOff disables them again when remote
    // control ends.
    cmdSignature->setEnabled(false);
    // Set before connectHandlers wires toggled, so no chkReadValues_Click runs here; the remote
    // control is told the value directly on the next line instead.
    chkReadValues->setChecked(QSettings().value(QLatin1String(settings::ReadValues), false).toBool());
    remoteControl.setReadValues(chkReadValues->isChecked());
    cmdStepTest = button(Frame1, QStringLiteral("cmdStepTest"), QStringLiteral("Step Test…"), 13440, 7125, 1215, 285);
    cmdStepTest->setEnabled(false);
}

void frmMain::buildPanels()
{
    // Six buttons in a 2 by 3 grid: columns at 240 and 1920 twips, rows at 360, 960 and 1560.
    FrameControlPanel = groupFrame(Frame1, QStringLiteral("FrameControlPanel"), QStringLiteral("CONTROL PANEL"),
                                   840, 4920, 3735, 2295);
    const int colL[2] = {240, 1920};
    const int rowT[3] = {360, 960, 1560};
    cmdCalibrate = button(FrameControlPanel, QStringLiteral("cmdCalibrate"), QStringLiteral("Calibrate"), colL[0], rowT[0], 1455, 495);
    cmdRemoteControl = button(FrameControlPanel, QStringLiteral("cmdRemoteControl"), QStringLiteral("Remote Control"), colL[1], rowT[0], 1455, 495);
    cmdParameters = button(FrameControlPanel, QStringLiteral("cmdParameters"), QStringLiteral("Parameters"), colL[0], rowT[1], 1455, 495);
    cmdSetup = button(FrameControlPanel, QStringLiteral("cmdSetup"), QStringLiteral("Setup"), colL[1], rowT[1], 1455, 495);
    cmdMonitor = button(FrameControlPanel, QStringLiteral("cmdMonitor"), QStringLiteral("Monitor"), colL[0], rowT[2], 1455, 495);
    cmdReport = button(FrameControlPanel, QStringLiteral("cmdReport"), QStringLiteral("Report"), colL[1], rowT[2], 1455, 495);

    // Four columns, SP, PV, Level and Pressure, each 1200 twips apart with a Zero and a Span
    // button.
    FrameCalib = groupFrame(Frame1, QStringLiteral("FrameCalib"), QStringLiteral("Calibration"), 4680, 4920, 5415, 2295);
    const QString columns[4] = {QStringLiteral("SP"), QStringLiteral("PV"), QStringLiteral("Level"), QStringLiteral("Pressure")};
    const int headLeft[4] = {480, 1560, 2760, 3960};
    for (int c = 0; c < 4; ++c) {
        // Column c starts at 240 + 1200 * c, e.g. Level (c = 2) at 2640, with Zero as cmdCalib_4
        // and Span as cmdCalib_5; even indices are always Zero, odd always Span.
        const int left = 240 + 1200 * c;
        label(FrameCalib, columns[c], headLeft[c], 240, 975, 255, QStringLiteral("Label12_%1").arg(c));
        cmdCalib[2 * c] = button(FrameCalib, QStringLiteral("cmdCalib_%1").arg(2 * c), QStringLiteral("Zero"), left, 600, 975, 375);
        cmdCalib[2 * c + 1] = button(FrameCalib, QStringLiteral("cmdCalib_%1").arg(2 * c + 1), QStringLiteral("Span"), left, 1080, 975, 375);
    }
    cmdCalibOut[0] = button(FrameCalib, QStringLiteral("cmdCalibOut_0"), QStringLiteral("Calibrate Output"), 240, 1560, 1695, 375);
    cmdCalibOut[1] = button(FrameCalib, QStringLiteral("cmdCalibOut_1"), QStringLiteral("Calibrate Feedback"), 2040, 1560, 1695, 375);
    cmdRestoreFound = button(FrameCalib, QStringLiteral("cmdRestoreFound"), QStringLiteral("Restore as Found"), 3840, 1560, 1455, 375);
    cmdRestoreFound->setToolTip(QStringLiteral("Writes back the calibration this unit had when the program first read it."));
    // The whole calibration panel starts disabled.
    FrameCalib->setEnabled(false);

    // The setup frame shares the calibration panel's left edge, width and bottom (6360 + 855 =
    // 4920 + 2295 = 7215).
    FrameSetup = groupFrame(Frame1, QStringLiteral("FrameSetup"), QStringLiteral("Setup"), 4680, 6360, 5415, 855);
    label(FrameSetup, QStringLiteral("New Serial No."), 240, 360, 1695, 255, QStringLiteral("lblSetup"));
    txtSetup = control<QLineEdit>(FrameSetup, QStringLiteral("txtSetup"), 1440, 360, 855, 285, QStringLiteral("B001"));
    cmdSetupSend = button(FrameSetup, QStringLiteral("cmdSetupSend"), QStringLiteral("Write"), 2640, 240, 1215, 495);
    cmdCancelSetup = button(FrameSetup, QStringLiteral("cmdCancelSetup"), QStringLiteral("Close"), 4080, 240, 1095, 495);
    // Opaque: it lies over the lower part of the calibration panel.
    FrameSetup->setAutoFillBackground(true);
    // Hidden until Setup is pressed, and raised so that once shown it draws above the calibration
    // buttons it covers.
    FrameSetup->hide();
    FrameSetup->raise();
}

void frmMain::buildConnectFrames()
{
    // Frame10 is the lower right strip with the Connect group and the controller details.
    Frame10 = plainFrame(this, QStringLiteral("Frame10"), 7080, 7560, 7935, 1935);
    FrameConnect = groupFrame(Frame10, QStringLiteral("FrameConnect"), QStringLiteral("Connect"), 240, 240, 3735, 1455);
    // Scan starts and stops polling; cmdRun_Click swaps its caption between Scan and Stop.
    cmdRun = button(FrameConnect, QStringLiteral("cmdRun"), QStringLiteral("Scan"), 240, 360, 1215, 435);
    lblConnect = label(FrameConnect, QStringLiteral("Not Connected"), 1560, 420, 2055, 315, QStringLiteral("lblConnect"));
    shpRx = shape(FrameConnect, QStringLiteral("shpRx"), Shape::Kind::Circle, LampIdle, 360, 960, 255, 255);
    shpTx = shape(FrameConnect, QStringLiteral("shpTx"), Shape::Kind::Circle, LampIdle, 840, 960, 255, 255);
    // Between them they change colour four times a poll: each change repaints the lamp alone.
    shpRx->setCachedBackdrop(true);
    shpTx->setCachedBackdrop(true);
    // Changed to the port found, or to "Not Found", by onConnected, onNotFound and onLinkBack.
    lblUSB = label(FrameConnect, QStringLiteral("USB Port:"), 1560, 960, 2055, 315, QStringLiteral("lblUSB"));

    Frame6 = groupFrame(Frame10, QStringLiteral("Frame6"), QStringLiteral("Controller Details"), 4200, 240, 3495, 1575);
    // These three placeholders are overwritten by cm_OnComm when an Identity reply comes in.
    lblModel = label(Frame6, QStringLiteral("Model No."), 240, 360, 3135, 315, QStringLiteral("lblModel"));
    lblSerial = label(Frame6, QStringLiteral("Serial No."), 240, 720, 3135, 315, QStringLiteral("lblSerial"));
    lblVersion = label(Frame6, QStringLiteral("Version."), 240, 1080, 3135, 315, QStringLiteral("lblVersion"));

}

void frmMain::connectHandlers()
{
    // Every reply from the session, of any kind, goes to cm_OnComm, which blinks the Rx lamp.
    connect(&session, &ControllerSession::replyReceived, this, &frmMain::cm_OnComm);
    connect(&session, &ControllerSession::connected, this, &frmMain::onConnected);
    connect(&session, &ControllerSession::notFound, this, &frmMain::onNotFound);
    connect(&session, &ControllerSession::lost, this, &frmMain::onLinkLost);
    connect(&session, &ControllerSession::back, this, &frmMain::onLinkBack);
    connect(&session, &ControllerSession::handedBack, this, &frmMain::onRemoteHandedBack);
    connect(&session, &ControllerSession::handBackStillOwed, this, &frmMain::onHandBackStillOwed);
    connect(&session, &ControllerSession::unitChanged, this, &frmMain::onUnitChanged);
    // A remote-control send and a poll both light the Tx lamp and restart the 50 ms timer, so a
    // lamp under steady traffic stays lit.
    connect(&remoteControl, &RemoteControl::sent, this, [this] {
        shpTx->setFill(TxLit);
        tmrTx->start();
    });
    connect(&remoteControl, &RemoteControl::lockedChanged, this, &frmMain::onSetPointLocked);
    connect(&remoteControl, &RemoteControl::setPointChanged, this, &frmMain::UpdateDial);
    connect(&remoteControl, &RemoteControl::readingValuesChanged, this, &frmMain::showReadValues);
    connect(&poller, &Poller::polled, this, [this] {
        shpTx->setFill(TxLit);
        tmrTx->start();
    });
    // Each sample may ask for a replot or a new record count; onSampled decides from the flags it
    // carries.
    connect(&poller, &Poller::sampled, this, &frmMain::onSampled);
    connect(cmdRun, &QPushButton::clicked, this, &frmMain::cmdRun_Click);
    connect(cmdMonitor, &QPushButton::clicked, this, &frmMain::cmdMonitor_Click);
    connect(tmrTx, &Timer::timeout, this, &frmMain::tmrTx_Timer);
    connect(tmrRx, &Timer::timeout, this, &frmMain::tmrRx_Timer);
    connect(tmrDisp, &Timer::timeout, this, &frmMain::tmrDisp_Timer);

    connect(cmdRecord, &QPushButton::clicked, this, &frmMain::cmdRecord_Click);
    connect(cmdPause, &QPushButton::clicked, this, &frmMain::cmdPause_Click);
    connect(tmrRecLabel, &Timer::timeout, this, &frmMain::tmrRecLabel_Timer);
    connect(cmdReport, &QPushButton::clicked, this, &frmMain::cmdReport_Click);

    connect(cmdParameters, &QPushButton::clicked, this, &frmMain::cmdParameters_Click);

    connect(picDial, &PictureBox::mouseMoved, this, &frmMain::picDial_MouseMove);
    // One step on the press, more while the button is held.
    connect(cmdUp, &QPushButton::pressed, this, [this] { startRepeat(+1); });
    connect(cmdDown, &QPushButton::pressed, this, [this] { startRepeat(-1); });
    connect(cmdUp, &QPushButton::released, this, &frmMain::stopRepeat);
    connect(cmdDown, &QPushButton::released, this, &frmMain::stopRepeat);
    connect(tmrRepeat, &Timer::timeout, this, &frmMain::tmrRepeat_Timer);
    connect(chkReadValues, &QCheckBox::toggled, this, &frmMain::chkReadValues_Click);
    connect(cmdStepTest, &QPushButton::clicked, this, &frmMain::cmdStepTest_Click);
    connect(cmdSignature, &QPushButton::clicked, this, &frmMain::cmdSignature_Click);
    connect(txtRSP, &QLineEdit::returnPressed, this, &frmMain::txtRSP_KeyPress);
    // Typing not sent yet looks it; leaving the box, however, puts back what was sent.
    connect(txtRSP, &QLineEdit::textEdited, this, [this] { showRspEdited(true); });
    // The filter catches focus loss and Esc on the remote set-point box; see eventFilter.
    txtRSP->installEventFilter(this);
    connect(cmdRemoteControl, &QPushButton::clicked, this, &frmMain::cmdRemoteControl_Click);

    connect(cmdCalibrate, &QPushButton::clicked, this, &frmMain::cmdCalibrate_Click);
    // Each lambda captures its own index, so one handler serves all eight Zero and Span buttons
    // and both output buttons.
    for (int i = 0; i < int(cmdCalib.size()); ++i)
        connect(cmdCalib[i], &QPushButton::clicked, this, [this, i] { cmdCalib_Click(i); });
    for (int i = 0; i < int(cmdCalibOut.size()); ++i)
        connect(cmdCalibOut[i], &QPushButton::clicked, this, [this, i] { cmdCalibOut_Click(i); });
    connect(cmdRestoreFound, &QPushButton::clicked, this, &frmMain::cmdRestoreFound_Click);
    // Only a saved, non-empty recording is remembered: signature runs go to slot 1, others to slot
    // 0, each with the unit's serial number and the procedure's file.
    connect(&session.procedure, &ProcedureEngine::ended, this, [this](ProcedureEngine::End, bool saved) {
        const Recording &r = session.procedure.recording();
        if (saved && !r.empty())
            m_runFiles[isSignatureRecording(r) ? 1 : 0] = {r.info.serial, session.procedure.file()};
    });
    connect(cmdSetup, &QPushButton::clicked, this, &frmMain::cmdSetup_Click);
    connect(cmdSetupSend, &QPushButton::clicked, this, &frmMain::cmdSetupSend_Click);
    connect(cmdCancelSetup, &QPushButton::clicked, this, &frmMain::cmdCancelSetup_Click);
}

// Runs once the window exists: it resets the trend, shows the splash, prepares the dial and
// cylinder geometry, draws an empty chart and starts connecting.
void frmMain::Form_Load()
{
    Trend.TrendPaused = false;
    Trend.Recording = false;

    // The splash is made only once; processEvents lets it paint before the work that follows.
    if (!m_splash)
        m_splash = new frmSplash;
    m_splash->show();
    QCoreApplication::processEvents();

    // The chart's scale must be set before Plot draws on it.
    pic->setScale(chart::Scale, chart::Scale);
    prepareDialFace(); // squares the dial, sets its scale, draws the face and the knob
    DialDragX = 0;
    // Reads the cylinder geometry only after the layout sizes are final; tmrDisp_Timer places
    // everything from this.
    captureGeometry();

    // Cleared live values and a trend length of 100 give the first Plot an empty chart.
    Live = LiveValues{};
    Trend.TrendLength = 100;
    Plot();
    Connect();

    delete m_splash;
    showManualInput();
    // Centres the window on the primary screen's free area; with no screen it stays where Qt put
    // it.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void frmMain::captureGeometry()
{
    // The shape measures are in twips; the marker's height in pixels is multiplied by 15 to match,
    // the same ratio tmrDisp_Timer divides by when moving the marker.
    Geometry = measureCylinder(shpCylinder->top(), shpCylinder->height(), imgSP->height() * 15.0,
                               shpPiston->height(), shpOil->height());
    // Puts the level back to zero height at the tank's bottom edge.
    shpLevel->setTwips(shpLevel->left(), shpOil->height() + shpOil->top(), shpLevel->width(), 0);
}

void frmMain::Plot()
{
    // The Batch object lives for the whole draw, so the trend is drawn under it in one pass.
    PictureBox::Batch batch(*pic);
    drawTrendChart(*m_chart, Trend);
}

void frmMain::Connect()
{
    // The outcome arrives later through the connected, notFound and lost signals rather than a
    // return value.
    session.connectToController();
}

void frmMain::showSimulation()
{
    // Shows the "Simulated controller" banner only for a simulated link, and refreshes the titles
    // with it.
    lblSimulated->setVisible(link.simulated());
    m_titles.refresh();
}

QString frmMain::portText(int port) const
{
    // A simulated link says so in the port label, e.g. "Simulated port: 3" instead of "USB Port:
    // 3".
    return link.simulated() ? QStringLiteral("Simulated port: %1").arg(port) : QStringLiteral("USB Port: %1").arg(port);
}

void frmMain::onConnected(int port)
{
    showSimulation();
    lblUSB->setText(portText(port));
    lblConnect->setText(QStringLiteral("Connected"));
    // Only a connection that comes after a not-found report re-enables the controls it disabled.
    if (m_notFound) {
        // Found after the start: everything that talks to the controller becomes usable.
        m_notFound = false;
        cmdRun->setEnabled(true);
        FrameControlPanel->setEnabled(true);
        FrameConnect->setToolTip(QString());
        // Hides the port-problem notice only if it is still the one showing.
        hideNotice(accessHint);
    }
}

void frmMain::onNotFound(const QList<PortProblem> &problems)
{
    // Disables every control that needs the controller; onConnected undoes this when a controller
    // answers.
    m_notFound = true;
    lblUSB->setText(QStringLiteral("USB Port: Not Found"));
    cmdRun->setEnabled(false);
    FrameControlPanel->setEnabled(false);
    // The search goes on: a controller plugged in or switched on later is found by itself.
    lblConnect->setText(QStringLiteral("Searching\u2026"));
    // ReconnectMs is given in whole seconds by integer division, e.g. 2500 ms shows as 2 s.
    FrameConnect->setToolTip(QStringLiteral("No controller answered. Every %1 s the program looks again on "
                                            "every serial port: plug the controller in or switch it on.")
                                 .arg(LinkSession::ReconnectMs / 1000));
    // Each port with a problem adds one sentence, by kind; ports with no entry add nothing.
    QStringList said;
    for (const PortProblem &p : problems)
        switch (p.kind) {
        case PortProblem::InUse:
            said << QStringLiteral("%1 is %2: Trellmar waits for it to be free.").arg(p.device, p.why);
            break;
        case PortProblem::NotLockable:
            said << QStringLiteral("%1 is %2: Trellmar opens it once its lock file can be made.").arg(p.device, p.why);
            break;
        case PortProblem::NoAccess:
            said << QStringLiteral("No access to %1 (%2): add yourself to the dialout group or install the udev rule.")
                        .arg(p.device, p.why);
            break;
        }
    // A notice appears only if some port had a problem; accessHint keeps its text so onConnected
    // can hide that same notice.
    if (!said.isEmpty()) {
        accessHint = said.join(u' ');
        showNotice(accessHint);
    }
}

void frmMain::showNotice(const QString &text)
{
    // The time shown is recorded so showNoticeAge can say how old the notice has become.
    m_notice = text;
    m_noticeAtMs = clock.nowMs();
    lblAccess->setText(text);
    lblAccess->show();
}

void frmMain::hideNotice(const QString &text)
{
    // Hides only when the given text is the notice still showing, so a newer notice is not
    // removed; an empty text never hides anything.
    if (!text.isEmpty() && m_notice == text) {
        lblAccess->hide();
        m_notice.clear();
    }
}

void frmMain::showNoticeAge()
{
    // Nothing to age when no notice is set or the label is hidden.
    if (m_notice.isEmpty() || lblAccess->isHidden())
        return;
    // A notice left standing says how old it is, so it is never taken for news.
    const qint64 seconds = qint64((clock.nowMs() - m_noticeAtMs) / 1000);
    // Under 10 s no age; 10..119 s in seconds; under 2 h in whole minutes, e.g. 150 s gives "(2
    // min ago)"; from 7200 s on in hours.
    const QString age = seconds < 10    ? QString()
        : seconds < 120                 ? QStringLiteral(" (%1 s ago)").arg(seconds)
        : seconds < 2 * 3600            ? QStringLiteral(" (%1 min ago)").arg(seconds / 60)
                                        : QStringLiteral(" (%1 h ago)").arg(seconds / 3600);
    // Runs every display tick, so the label is set only when the text actually changes.
    if (lblAccess->text() != m_notice + age)
        lblAccess->setText(m_notice + age);
}

void frmMain::showManualInput()
{
    // Manual set-point input needs remote control on and the link up; a lock disables it as well.
    const bool on = remoteControl.state() == RemoteControl::State::On && !link.isDown();
    const bool locked = remoteControl.locked();
    // The tooltip gives the reason: the lock first, then remote control being off; none when input
    // is allowed.
    const QString tip = locked ? LockedTip
        : on                   ? QString()
                               : QStringLiteral("Switch Remote Control on to set the set point here.");
    for (QWidget *w : {static_cast<QWidget *>(picDial), static_cast<QWidget *>(cmdUp),
                       static_cast<QWidget *>(cmdDown), static_cast<QWidget *>(txtRSP)}) {
        w->setEnabled(on && !locked);
        w->setToolTip(tip);
    }
    // Stops any held-arrow repeat once input is no longer allowed.
    if (!on || locked)
        stopRepeat();
}

void frmMain::showLineDown(bool down)
{
    // A second "down" while already down returns early, so the saved states are not overwritten
    // with the all-disabled ones.
    if (down) {
        if (!m_enabledBeforeDown.isEmpty())
            return;
        for (QWidget *w : {static_cast<QWidget *>(cmdRun), static_cast<QWidget *>(FrameControlPanel),
                           static_cast<QWidget *>(FrameCalib), static_cast<QWidget *>(cmdSetupSend),
                           static_cast<QWidget *>(cmdStepTest)}) {
            // Each control's enabled state is saved before it is disabled, so the link coming back
            // restores exactly what was on.
            m_enabledBeforeDown.append({w, w->isEnabled()});
            w->setEnabled(false);
            w->setToolTip(LineDownTip);
        }
        return;
    }
    // Going "up" restores every saved state and clears the tooltips; with nothing saved it does
    // nothing.
    for (const auto &[w, enabled] : std::as_const(m_enabledBeforeDown)) {
        w->setEnabled(enabled);
        w->setToolTip(QString());
    }
    m_enabledBeforeDown.clear();
}

void frmMain::cm_OnComm(const Reply &reply)
{
    // Any reply lights the Rx lamp for 50 ms.
    shpRx->setFill(RxLit);
    tmrRx->start();
    if (reply.kind == Reply::Kind::Identity) {
        // The label text comes from the session's stored unit, not from the reply itself.
        const Identity &unit = session.unit();
        lblVersion->setText(QStringLiteral("Version ") + unit.VersionNo);
        lblModel->setText(QStringLiteral("Model No. ") + unit.ModelNo);
        lblSerial->setText(QStringLiteral("Serial No. ") + unit.SerialNo);
    }
}

void frmMain::cmdRun_Click()
{
    // A failed startScan leaves the button and panel as they were.
    if (activity() != Activity::Scan) {
        if (!session.startScan())
            return;
        cmdRun->setText(QStringLiteral("Stop"));
        // While scanning the control panel stays disabled; stopping re-enables it and ends any
        // recording that relied on this polling.
        FrameControlPanel->setEnabled(false);
    } else {
        session.stopPolling();
        cmdRun->setText(QStringLiteral("Scan"));
        FrameControlPanel->setEnabled(true);
        endRecordingWithItsPolling();
    }
}

void frmMain::endRecordingWithItsPolling()
{
    // What stops the polling stops the recording that needs it: an idle stretch is no outage.
    if (!Trend.Recording)
        return;
    // Cleared before stopRecording and the save dialog run.
    m_recordingPolls = false;
    stopRecording();
    saveRecordingDialog();
}

void frmMain::cmdMonitor_Click()
{
    // A second press leaves Monitor and ends a recording made with its polling.
    if (activity() == Activity::Monitor) {
        leaveMonitor(true);
        return;
    }
    if (!session.startMonitor())
        return;
    cmdMonitor->setText(QStringLiteral("Exit Monitor"));
    // Monitor locks out the other procedures and the Connect frame, so no scan can start beside
    // it.
    for (QWidget *w : {static_cast<QWidget *>(cmdCalibrate), static_cast<QWidget *>(cmdParameters),
                       static_cast<QWidget *>(cmdRemoteControl), static_cast<QWidget *>(cmdSetup),
                       static_cast<QWidget *>(FrameConnect)})
        w->setEnabled(false);
}

// endRecording false lets a caller stop Monitor polling while keeping the recording going.
void frmMain::leaveMonitor(bool endRecording)
{
    session.stopPolling();
    cmdMonitor->setText(QStringLiteral("Monitor"));
    for (QWidget *w : {static_cast<QWidget *>(cmdCalibrate), static_cast<QWidget *>(cmdParameters),
                       static_cast<QWidget *>(cmdRemoteControl), static_cast<QWidget *>(cmdSetup),
                       static_cast<QWidget *>(FrameConnect)})
        w->setEnabled(true);
    if (endRecording)
        endRecordingWithItsPolling();
}

void frmMain::onSampled(const SampleEffects &fx)
{
    // Replots only when the sample asks, and updates the record count when a sample was recorded
    // or dropped.
    if (fx.plot)
        Plot();
    if (fx.recorded || fx.dropped)
        showRecordCount();
}

void frmMain::tmrScan_Timer()
{
    // Hands the scan tick to the poller, which owns tmrScan.
    poller.tmrScan_Timer();
}

void frmMain::onLinkLost(bool remoteEnded)
{
    lblConnect->setText(QStringLiteral("Connection Lost"));
    // Red in every state of its frame: Monitor mode disables the Connect frame, which would
    // grey it out.
    QPalette pal = lblConnect->palette();
    // Sets red in all three colour groups so the text stays red while Monitor has the frame
    // disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, LostText);
    lblConnect->setPalette(pal);
    QFont bold = lblConnect->font();
    bold.setBold(true);
    lblConnect->setFont(bold);
    // Greys the readings the poller now reports as stale, and drops any Tx blink under way.
    showStaleness();
    shpTx->setFill(LampIdle);
    if (remoteEnded) {
        // Remote control has already stopped streaming and polling, and a step test with it;
        // the window follows.
        showRemoteOff();
        showNotice(RemoteEndedText);
    }
    // With the link down showManualInput disables the dial and arrows; showLineDown then disables
    // and saves the rest.
    showManualInput();
    showLineDown(true);
}

void frmMain::onRemoteHandedBack(const AckResult &ack, const Identity &unit)
{
    // Acts only while the remote-ended notice is still the one showing; the outcome is added after
    // it.
    if (!m_notice.startsWith(RemoteEndedText))
        return;
    // ok means the unit took control back, fail means it refused; neither means it sent no
    // confirmation.
    const QString outcome = ack.ok ? QStringLiteral("Control was handed back to unit %1 when it returned.")
        : ack.fail ? QStringLiteral("Unit %1 refused control back when it returned (FAIL).")
                   : QStringLiteral("Unit %1 did not confirm taking control back when it returned.");
    showNotice(RemoteEndedText + u' ' + outcome.arg(unit.SerialNo));
}

void frmMain::onHandBackStillOwed(const QStringList &owed, const Identity &answering)
{
    // Said whatever the line showed before: which unit is where matters more than the history.
    showNotice(RemoteEndedText
               + QStringLiteral(" Unit %1 answered instead and was sent nothing; unit %2 stays in remote control "
                                "until it answers again.")
                     .arg(answering.SerialNo, owed.join(QStringLiteral(", "))));
}

void frmMain::onUnitChanged(const Identity &before, const Identity &now)
{
    // Whatever a window holds of the unit before is not this unit's: it says so now.
    if (auto *parameters = findChild<frmParameters *>(QString(), Qt::FindDirectChildrenOnly); parameters && parameters->isVisible())
        parameters->unitChanged(now);
    if (auto *calOut = findChild<frmCalOut *>(QString(), Qt::FindDirectChildrenOnly))
        calOut->unitChanged(before, now);
}

void frmMain::showRemoteOff()
{
    cmdStepTest->setEnabled(false);
    cmdSignature->setEnabled(false);
    showManualInput();
    // A recording made under remote control goes on with polling of its own.
    QMetaObject::invokeMethod(this, &frmMain::pollForRecording, Qt::QueuedConnection);
    showReadValues();
    cmdRemoteControl->setText(QStringLiteral("Remote Control"));
    // Re-enables the controls that remote control locked out.
    for (QWidget *w : {static_cast<QWidget *>(cmdCalibrate), static_cast<QWidget *>(cmdParameters),
                       static_cast<QWidget *>(cmdMonitor), static_cast<QWidget *>(cmdSetup),
                       static_cast<QWidget *>(FrameConnect)})
        w->setEnabled(true);
}

void frmMain::onLinkBack(int port)
{
    lblConnect->setText(QStringLiteral("Connected"));
    // Clears the red palette and bold font set by onLinkLost, back to the defaults.
    lblConnect->setPalette(QPalette());
    lblConnect->setFont(QFont());
    lblUSB->setText(portText(port));
    showSimulation();
    // Restores the saved enabled states first, then the manual input, then the reading colours,
    // before polling resumes for a recording.
    showLineDown(false);
    showManualInput();
    showStaleness();
    pollForRecording();
}

void frmMain::showStaleness()
{
    // The loop relies on Poller::Field values 0..3 being in the same order as these four boxes.
    QLineEdit *const boxes[4] = {txtSP, txtPV, txtER, txtLV};
    for (size_t i = 0; i < 4; ++i) {
        const bool stale = poller.isStale(Poller::Field(i));
        // m_shownStale remembers what each box shows, so the palette is set only when the state
        // flips.
        if (stale == m_shownStale[i])
            continue;
        m_shownStale[i] = stale;
        QPalette pal = boxes[i]->palette();
        pal.setColor(QPalette::Text, stale ? StaleText : QColor(Qt::black));
        boxes[i]->setPalette(pal);
    }
    const int garbled = link.garbledReplies();
    if (garbled != m_shownGarbled) {
        m_shownGarbled = garbled;
        // The tooltip shows the garbled-reply count and is cleared when it returns to zero.
        lblConnect->setToolTip(garbled == 0 ? QString()
                                            : QStringLiteral("Replies that could not be read in full: %1").arg(garbled));
    }
}

bool frmMain::eventFilter(QObject *watched, QEvent *e)
{
    // Losing focus or pressing Esc in the remote set-point box both put back the sent value.
    if (watched == txtRSP && (e->type() == QEvent::FocusOut
                              || (e->type() == QEvent::KeyPress
                                  && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)))
        txtRSP_LostFocus();
    // Passes the event on unchanged, so the box still gets focus-out and Esc itself.
    return QWidget::eventFilter(watched, e);
}

void frmMain::showRspEdited(bool edited)
{
    // Repeat calls with the same state change nothing.
    if (m_rspEdited == edited)
        return;
    m_rspEdited = edited;
    QFont f = txtRSP->font();
    f.setItalic(edited);
    txtRSP->setFont(f);
    QPalette pal = txtRSP->palette();
    // Unsent text shows italic yellow; the sent state puts back plain white on the dark blue box.
    pal.setColor(QPalette::Text, edited ? QColor(255, 255, 0) : QColor(Qt::white));
    txtRSP->setPalette(pal);
    txtRSP->setToolTip(edited ? QStringLiteral("Not sent yet: Enter sends it; Esc or leaving the box puts back the set "
                                               "point that was sent.")
                              : QString());
}

void frmMain::closeEvent(QCloseEvent *e)
{
    // Inside another exchange's wait the link is not free: close once that wait has ended.
    if (link.busy()) {
        // The close is ignored for now; a single-shot queued connection to idle calls close again
        // once the link is free, and m_closeWanted keeps that connection from being made twice.
        e->ignore();
        if (!m_closeWanted) {
            m_closeWanted = true;
            connect(&link, &LinkSession::idle, this, &QWidget::close,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
        return;
    }
    // Nothing recorded is thrown away unasked; a signal cannot ask, and recovers it instead (it
    // may also come while a question here is open, and has ended everything by the answer).
    if (!m_closing && !m_quitBySignal && !keepRecordingsBeforeClosing() && !m_closing) {
        e->ignore();
        return;
    }
    endForGood();
    QWidget::closeEvent(e);
}

void frmMain::endForGood()
{
    // Runs only once, whichever of closing or a signal gets here first.
    if (m_closing)
        return;
    m_closing = true;
    // A procedure stops and goes to its file, control is handed back, polling stops, and what
    // no file holds is kept for the next start.
    const ControllerSession::Ending ending = session.shutdown();
    // Each recording that could not be kept is reported on standard error, as the window is about
    // to go.
    for (const QString &why : ending.notKept)
        fprintf(stderr, "trellmar: an unsaved recording could not be kept: %s\n", qPrintable(why));
    // Every other window goes too, so nothing runs on unseen; an open question with them.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w != this && w->isVisible())
            w->close();
}

void frmMain::tmrTx_Timer()
{
    // Stopped here, so the timer gives one 50 ms blink per start.
    tmrTx->stop();
    shpTx->setFill(LampIdle);
}

void frmMain::tmrRx_Timer()
{
    tmrRx->stop();
    shpRx->setFill(LampIdle);
}

// Runs every 250 ms: copies the live texts, places the cylinder drawing, updates staleness and
// notice age, and colours the lamps.
void frmMain::tmrDisp_Timer()
{
    // Repaint only what changed: the display runs four times a second for hours.
    auto show = [](QLineEdit *box, const QString &text) {
        if (box->text() != text)
            box->setText(text);
    };
    show(txtSP, Live.SPText);
    show(txtPV, Live.PVText);
    show(txtER, Live.ERText);
    show(txtLV, Live.LVText);

    // The placement is computed from the geometry captured in captureGeometry, the live values and
    // the tank's top.
    const CylinderPlacement at = placeCylinder(Geometry, Live, shpOil->top());
    // Marker tops are in twips and widget positions in pixels: 15 twips to a pixel, rounded, e.g.
    // 4560 twips gives 304.
    const int markerY = int(std::lround(at.markerTop / 15.0));
    if (imgSP->y() != markerY)
        imgSP->move(imgSP->x(), markerY);
    shpPiston->setTop(at.pistonTop);
    shpLevel->setTwips(shpLevel->left(), at.levelTop, shpLevel->width(), at.levelHeight);

    showStaleness();
    showNoticeAge();

    // A lamp nobody has refreshed for a second shows no state, rather than an old one.
    const bool valvesStale = poller.isStale(Poller::PV);
    // Up and Down lamps follow the PV field's staleness, the relay lamp the LV field's; red for an
    // open valve, green for the relay on, black for off.
    shpUp->setFill(valvesStale ? StaleLamp : Live.UpValveOn ? QColor(255, 0, 0) : QColor(0, 0, 0));
    shpDn->setFill(valvesStale ? StaleLamp : Live.DownValveOn ? QColor(255, 0, 0) : QColor(0, 0, 0));
    shpRelay->setFill(poller.isStale(Poller::LV) ? StaleLamp : Live.RelayOn ? QColor(0, 255, 0) : QColor(0, 0, 0));
}

} // namespace trellmar
