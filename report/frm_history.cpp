/*
 * The report window shows a record file's chart and measures on it. The constructor lays out a
 * fixed-size window in twips, and the chart is drawn on pic through a PictureCanvas. Plot runs
 * plotReport over ReportBuffer and keeps the PlotStep it returns, which every readout then uses to
 * turn an x position into a sample. Mouse moves update the position and value readouts and drag
 * the cursor line while a mark is pending. Presses go to pressMark, which holds the two marks the
 * travel buttons measure between. Form_Load must follow each new ReportBuffer so PlotStep and the
 * marks match the file shown.
 */
#include "report/frm_history.h"

#include "core/numbers.h"
#include "kit/widget_kit.h"
#include "kit/picture_canvas.h"
#include "report/cursor_line.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace trellmar {

namespace {

// Returns the same pointer, so creating and naming a widget fit in one expression.
template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

QLabel *readoutLabel(QWidget *parent, const QString &name)
{
    auto *l = named(new QLabel(parent), name);
    // "SP=100.0, PV=100.0" has to fit the narrow readouts.
    l->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    // Without auto fill the palette's Window colour would not be painted behind the text.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(224, 224, 224));
    l->setPalette(pal);
    return l;
}

} // namespace

// Controls inside Frame1 are placed relative to the frame, the others relative to the window.
frmHistory::frmHistory(ModMain &m, QWidget *parent) : QWidget(parent, Qt::Window), m(m)
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("Report"));
    setFixedSize(twips(15435), twips(8220));
    setFont(pointFont(QStringLiteral("Sans Serif"), 8));

    Frame1 = named(new QFrame(this), QStringLiteral("Frame1"));
    Frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    placeTwips(Frame1, 120, 240, 15255, 6615);

    pic = named(new PictureBox(Frame1), QStringLiteral("pic"));
    placeTwips(pic, 360, 480, 12855, 5415);
    pic->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    pic->setBackground(qcolor(ReportColour::Background));
    // The canvas refers to pic, which Frame1 owns through Qt; the canvas is a member, so it is
    // destroyed before the QWidget base deletes pic.
    m_chart = std::make_unique<PictureCanvas>(*pic);

    Line1 = named(new CursorLine(pic), QStringLiteral("Line1"));
    Line1->setColour(qcolor(ReportColour::CursorLine));
    Line1->hide();

    cmdTravelUp = named(new QPushButton(QStringLiteral("Travel Time Up"), Frame1), QStringLiteral("cmdTravelUp"));
    placeTwips(cmdTravelUp, 13320, 600, 1695, 375);
    cmdTravelDown =
        named(new QPushButton(QStringLiteral("Travel Time Down"), Frame1), QStringLiteral("cmdTravelDown"));
    placeTwips(cmdTravelDown, 13320, 1200, 1695, 375);

    lblPos = readoutLabel(Frame1, QStringLiteral("lblPos"));
    placeTwips(lblPos, 480, 6000, 1455, 255);
    lblVal = readoutLabel(Frame1, QStringLiteral("lblVal"));
    placeTwips(lblVal, 2160, 6000, 1455, 255);
    lblPoints = readoutLabel(Frame1, QStringLiteral("lblPoints"));
    placeTwips(lblPoints, 3840, 6000, 975, 255);

    // Index 0 is the travel-up caption and index 1 the travel-down one, stacked 360 twips apart.
    for (int i = 0; i < 2; ++i) {
        lblTravel[i] = named(new QLabel(travelCaption(i == 0), this), QStringLiteral("lblTravel_%1").arg(i));
        placeTwips(lblTravel[i], 240, 6960 + 360 * i, 3855, 255);
    }
    lblSample = named(new QLabel(QStringLiteral("Sample: "), this), QStringLiteral("lblSample"));
    lblSample->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeTwips(lblSample, 4800, 6960, 2655, 735);

    connect(pic, &PictureBox::mouseMoved, this, &frmHistory::pic_MouseMove);
    connect(pic, &PictureBox::mousePressed, this, &frmHistory::pic_MouseDown);
    connect(cmdTravelUp, &QPushButton::clicked, this, &frmHistory::cmdTravelUp_Click);
    connect(cmdTravelDown, &QPushButton::clicked, this, &frmHistory::cmdTravelDown_Click);
}

// Defined here, where PictureCanvas is a complete type, as the unique_ptr's deleter needs.
frmHistory::~frmHistory() = default;

void frmHistory::Form_Load()
{
    pic->setScale(12000, 12000);
    Plot();
    lblPoints->setText(QString::number(m.ReportCount));
    // A load shows a new file: nothing measured on an earlier one may linger.
    marks = Marks{};
    Line1->hide();
    lblPos->clear();
    lblVal->clear();
    lblSample->setText(QStringLiteral("Sample: "));
    for (int i = 0; i < 2; ++i)
        lblTravel[i]->setText(travelCaption(i == 0));
}

void frmHistory::Plot()
{
    PictureBox::Batch batch(*pic);
    // A count beyond the buffer is cut to its size, and a negative one to 0: with 5000 claimed and
    // 4000 stored, 4000 points are plotted.
    const int32_t count = std::clamp<int32_t>(m.ReportCount, 0, int32_t(m.ReportBuffer.size()));
    const PlotClass pc = plotReport(*m_chart, m.ReportBuffer.data(), count);
    // Kept for the readouts and the travel time, which turn x positions into samples with it.
    PlotStep = pc.PlotStep;
    PlotPoints = pc.PlotPoints;
}

void frmHistory::pic_MouseMove(Qt::MouseButtons, double x, double y)
{
    const float X = float(x), Y = float(y);
    // Outside the plot area the readouts keep their last text.
    if (!insidePlot(X, Y))
        return;
    lblPos->setText(positionText(X, Y, PlotStep));
    // Past the last sample there is nothing to read.
    const RecSample *s = reportSampleAt(m, sampleIndexAt(X, PlotStep));
    lblVal->setText(s ? valueText(*s) : QString());
    // Between the first and the second mark, the line's end follows the pointer.
    if (marks.MarkPending)
        Line1->setEnd(X, Y);
}

void frmHistory::pic_MouseDown(Qt::MouseButton button, double x, double y)
{
    const float X = float(x), Y = float(y);
    // pressMark updates the marks and tells what the cursor line does; the sample readout below is
    // updated whatever it decides.
    switch (pressMark(marks, button == Qt::LeftButton, X, Y)) {
    case CursorChange::Hide:
        Line1->hide();
        break;
    case CursorChange::StartAt:
        // The end follows the pointer from here; until it moves, the line is a point.
        Line1->setStart(X, Y);
        Line1->setEnd(X, Y);
        Line1->show();
        break;
    case CursorChange::Keep:
        break;
    }
    if (!insidePlot(X, Y))
        return;
    const RecSample *s = reportSampleAt(m, sampleIndexAt(X, PlotStep));
    lblSample->setText(s ? sampleText(*s) : QString());
}

void frmHistory::showTravel(int index)
{
    // Nothing is measured until both marks are set; the result stays in TravelTime.
    if (!marks.MarkDone)
        return;
    TravelTime = travelTime(marks.MarkX1, marks.MarkX2, PlotStep);
    lblTravel[index]->setText(travelText(index == 0, TravelTime));
}

void frmHistory::cmdTravelUp_Click() { showTravel(0); }
void frmHistory::cmdTravelDown_Click() { showTravel(1); }

} // namespace trellmar
