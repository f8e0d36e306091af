/*
 * Shows one loaded recording as SP and PV traces on a chart, with a table of the steps found in
 * it, and lets the user zoom, pan, place two marks to time a travel, and export the data, the
 * steps or the picture. `view` is what the chart shows and `fitView` the whole recording; setView
 * is the common path that redraws on a change, re-places the marks and syncs the scroll bar. Marks
 * are stored as sample and value pairs and turned into chart positions for each view, so they stay
 * on the data through zooms. An optional second recording can be drawn over the first, shifted so
 * both first steps line up, and its step figures then stand beside the own ones in the table.
 * Form_Load must run after `recording` is filled and again for each new file.
 */
#include "ui/frm_history.h"

#include "report/export_marks.h"
#include "ui/png_export.h"

#include "core/numbers.h"
#include "kit/picture_canvas.h"
#include "kit/widget_kit.h"
#include "ui/cursor_line.h"
#include "ui/signature_panel.h"
#include "report/record_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace trellmar {

namespace {

// Sets the object name and hands back the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// A small grey readout: the pointer's position, the value under it, or the point count.
QLabel *readoutLabel(QWidget *parent, const QString &name)
{
    auto *l = named(new QLabel(parent), name);
    // "SP=100.0, PV=100.0" has to fit the narrow readouts.
    l->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    // Without auto-fill the palette's Window colour is not painted and the label would stay
    // transparent.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(224, 224, 224));
    l->setPalette(pal);
    return l;
}

// The wheel's notch, in eighths of a degree: one zoom step. Finer wheels and touch pads
// add up to it.
constexpr int WheelNotch = 120;
// A middle-button press that moves less than this is a click, not a drag.
constexpr double DragPixels = 3;

// What the report knows of its file: its name, the unit and when it started.
QString fileText(const QString &fileName, const RecordInfo &info)
{
    // Pieces that are unknown are left out: an empty file name, an empty unit or an invalid start
    // adds nothing. The zone is printed from the offset in seconds: 19800 gives "+05:30", and
    // -3600 gives "-01:00".
    QStringList parts;
    if (!fileName.isEmpty())
        parts << QFileInfo(fileName).fileName();
    // Model and serial are joined by a space and trimmed, so either one alone prints without a
    // stray space, and both empty leave no unit part.
    const QString unit = QStringList{info.model, info.serial}.join(u' ').trimmed();
    if (!unit.isEmpty())
        parts << QStringLiteral("unit %1").arg(unit);
    if (info.start.isValid()) {
        const int offset = info.start.offsetFromUtc();
        parts << QStringLiteral("started %1 UTC%2%3:%4")
                     .arg(info.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), offset < 0 ? u"-" : u"+")
                     .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                     .arg(std::abs(offset) / 60 % 60, 2, 10, QLatin1Char('0'));
    }
    if (info.simulated)
        parts << QStringLiteral("SIMULATED CONTROLLER");
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Cells of the comparison: tinted like the paler traces, so the two sets tell apart.
const QColor CompareCell(255, 255, 224);

} // namespace

// Both `cdia` and `dialogs` are built from the one Dialogs. `cdia` serves the open and save boxes,
// and `dialogs` serves the messages.
frmHistory::frmHistory(Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), cdia(dialogs), dialogs(dialogs)
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("Report"));
    // The designed window, with the step table below it.
    setFixedSize(twips(15435), twips(10800));
    setFont(pointFont(QStringLiteral("Sans Serif"), 8));

    Frame1 = named(new QFrame(this), QStringLiteral("Frame1"));
    Frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    placeTwips(Frame1, 120, 240, 15255, 6615);

    pic = named(new PictureBox(Frame1), QStringLiteral("pic"));
    placeTwips(pic, 360, 480, 12855, 5415);
    pic->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    pic->setBackground(qcolor(ReportColour::Background));
    // The canvas draws onto `pic`, and the window owns it.
    m_chart = std::make_unique<PictureCanvas>(*pic);

    Line1 = named(new CursorLine(pic), QStringLiteral("Line1"));
    Line1->setColour(qcolor(ReportColour::CursorLine));
    // Hidden until a mark is started or a step with a T86 is chosen.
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
    // The file shown, its unit and start: under the readouts, in the room the design left.
    lblFile = control<QLabel>(Frame1, QStringLiteral("lblFile"), 480, 6330, 12735, 255);

    // Row 0 is the upward travel and row 1 the downward, each 360 twips below the last, matching
    // the index showTravel is given.
    for (int i = 0; i < 2; ++i) {
        lblTravel[i] = named(new QLabel(travelCaption(i == 0), this), QStringLiteral("lblTravel_%1").arg(i));
        // Wide enough for a refusal with its reason on one line.
        placeTwips(lblTravel[i], 240, 6960 + 360 * i, 10335, 255);
    }
    lblSample = named(new QLabel(QStringLiteral("Sample: "), this), QStringLiteral("lblSample"));
    lblSample->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeTwips(lblSample, 10800, 6960, 4395, 735);

    // Added around the designed controls, in the room the design left free.
    cmdFit = control<QPushButton>(Frame1, QStringLiteral("cmdFit"), 13320, 1920, 1695, 375, QStringLiteral("Fit"));
    cmdExportRecording = control<QPushButton>(Frame1, QStringLiteral("cmdExportRecording"), 13320, 2640, 1695, 375,
                                              QStringLiteral("Export Data\u2026"));
    cmdExportSteps = control<QPushButton>(Frame1, QStringLiteral("cmdExportSteps"), 13320, 3120, 1695, 375,
                                          QStringLiteral("Export Steps\u2026"));
    cmdExportChart = control<QPushButton>(Frame1, QStringLiteral("cmdExportChart"), 13320, 3600, 1695, 375,
                                          QStringLiteral("Export Chart\u2026"));
    cmdCompare = control<QPushButton>(Frame1, QStringLiteral("cmdCompare"), 13320, 4320, 1695, 375,
                                      QStringLiteral("Compare\u2026"));
    cmdCompare->setToolTip(QStringLiteral("Draw a second record file over this one, aligned at the first steps"));
    cmdFit->setToolTip(QStringLiteral("Show the whole recording, 0 to 100 %. Zoom with the wheel, the values "
                                      "with Shift and the wheel; drag with the middle button to pan."));
    cmdExportRecording->setToolTip(QStringLiteral("Save the recording as CSV: time_s,sp_percent,pv_percent"));
    cmdExportSteps->setToolTip(QStringLiteral("Save the step table as CSV"));
    cmdExportChart->setToolTip(QStringLiteral("Save the chart as it is shown now, as PNG"));

    // Its range and page are set in samples by setView.
    hsbView = control<QScrollBar>(Frame1, QStringLiteral("hsbView"), 4920, 6000, 8295, 255, Qt::Horizontal);
    // What is compared, and the one click that ends it.
    lblCompare = control<QLabel>(this, QStringLiteral("lblCompare"), 7560, 6960, 6135, 255);
    lblCompare->hide();
    cmdRemoveComparison = control<QPushButton>(this, QStringLiteral("cmdRemoveComparison"), 13800, 6900, 1455, 375,
                                               QStringLiteral("Remove"));
    cmdRemoveComparison->setToolTip(QStringLiteral("Remove the comparison"));
    cmdRemoveComparison->hide();

    // The step table and the signature panel take the same rectangle. The panel starts hidden.
    grdSteps = control<QTableWidget>(this, QStringLiteral("grdSteps"), 120, 7800, 15195, 2880);
    grdSteps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSteps->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdSteps->setSelectionMode(QAbstractItemView::SingleSelection);
    grdSteps->verticalHeader()->setDefaultSectionSize(twips(300));
    grdSteps->horizontalHeader()->setDefaultSectionSize(twips(1080));
    grdSteps->setToolTip(QStringLiteral("Choose a step to zoom to it, with the marks on the step and on T86."));
    // Focus that arrives by itself makes a view's first row current, which would move the
    // chart: only a click gives the table focus.
    grdSteps->setFocusPolicy(Qt::ClickFocus);
    signaturePanel = named(new SignaturePanel(dialogs, this), QStringLiteral("signaturePanel"));
    placeTwips(signaturePanel, 120, 7800, 15195, SignaturePanelTwips);
    signaturePanel->hide();

    connect(pic, &PictureBox::mouseMoved, this, &frmHistory::pic_MouseMove);
    connect(pic, &PictureBox::mousePressed, this, &frmHistory::pic_MouseDown);
    connect(cmdTravelUp, &QPushButton::clicked, this, &frmHistory::cmdTravelUp_Click);
    connect(cmdTravelDown, &QPushButton::clicked, this, &frmHistory::cmdTravelDown_Click);
    connect(cmdFit, &QPushButton::clicked, this, &frmHistory::cmdFit_Click);
    connect(cmdExportRecording, &QPushButton::clicked, this, &frmHistory::cmdExportRecording_Click);
    connect(cmdExportSteps, &QPushButton::clicked, this, &frmHistory::cmdExportSteps_Click);
    connect(cmdExportChart, &QPushButton::clicked, this, &frmHistory::cmdExportChart_Click);
    connect(cmdCompare, &QPushButton::clicked, this, &frmHistory::cmdCompare_Click);
    connect(cmdRemoveComparison, &QPushButton::clicked, this, &frmHistory::cmdRemoveComparison_Click);
    connect(hsbView, &QScrollBar::valueChanged, this, &frmHistory::hsbView_Change);
    // A click chooses a row again after the chart was moved away from it; the keys move
    // the current row.
    connect(grdSteps, &QTableWidget::cellClicked, this, [this](int row, int) { grdSteps_RowChosen(row); });
    // Only a change of row matters: moving between columns in the same row does not zoom again.
    connect(grdSteps, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                if (row != previousRow)
                    grdSteps_RowChosen(row);
            });
    // The filter takes the wheel and the middle button on the chart before `pic` handles them.
    pic->installEventFilter(this);
}

frmHistory::~frmHistory() = default;

int32_t frmHistory::reportCount() const
{
    return recording.count();
}

int frmHistory::plotColumns() const
{
    // The plot area's width in pixels, from the chart's share of the scale. It is at least 1, so
    // the plotting always gets one column or more.
    return std::max(1, int(std::lround(pic->width() * (chart::Right - chart::Left) / chart::Scale)));
}

void frmHistory::Form_Load()
{
    // The steps and holes are found before the table, and Plot reads them. The comparison is
    // dropped before the table is filled, so the table has one side.
    pic->setScale(12000, 12000);
    const int32_t count = reportCount();
    steps = analyseSteps(recording.data(), count, &recording.info);
    m_holes = recordingHoles(recording.info);
    comparison.reset();
    lblCompare->hide();
    cmdRemoveComparison->hide();
    lblFile->setText(fileText(recording.file, recording.info));
    lblFile->setToolTip(recording.file);
    // A new file shows whole, whatever the last one was zoomed to.
    fitView = trellmar::fullView(count);
    view = fitView;
    // Wheel turns left over from the last file, short of a notch, must not add to the first turn
    // on this one.
    m_wheelAngle = 0;
    m_valueWheelAngle = 0;
    fillStepTable();
    showSignature();
    // This Plot is needed: `view` was set directly, so the final setView sees no change and does
    // not redraw.
    Plot();
    lblPoints->setText(QString::number(recording.count()));
    // A load shows a new file: nothing measured on an earlier one may linger.
    marks = Marks{};
    Line1->hide();
    std::fill(std::begin(m_markSample), std::end(m_markSample), 0.0);
    std::fill(std::begin(m_markValue), std::end(m_markValue), 0.0);
    std::fill(std::begin(m_lineSample), std::end(m_lineSample), 0.0);
    std::fill(std::begin(m_lineValue), std::end(m_lineValue), 0.0);
    lblPos->clear();
    lblVal->clear();
    lblSample->setText(QStringLiteral("Sample: "));
    for (int i = 0; i < 2; ++i)
        lblTravel[i]->setText(travelCaption(i == 0));
    // With the marks hidden, placeMarks returns at once. The call still sets the scroll bar for
    // the new file.
    setView(view);
}

void frmHistory::Plot()
{
    // The batch groups all drawing of one plot. PlotStep and PlotPoints come from the sample
    // count. Only the own trace carries gaps and holes. The comparison trace is added only when
    // one is loaded, shifted by its offset.
    PictureBox::Batch batch(*pic);
    const int32_t count = reportCount();
    const PlotClass pc = plotClass(count);
    PlotStep = pc.PlotStep;
    PlotPoints = pc.PlotPoints;
    ReportTrace traces[2] = {
        {recording.data(), count, 0, ReportColour::SPTrace, ReportColour::PVTrace, &recording.info.gaps, &m_holes},
        {}};
    int n = 1;
    if (comparison) {
        traces[n++] = {comparison->recording.data(), comparison->recording.count(), comparison->offset,
                       ReportColour::CompareSP, ReportColour::ComparePV};
    }
    plotReport(*m_chart, view, traces, n, plotColumns());
}

// The chart is redrawn only when the view differs, but the marks and the scroll bar are always
// brought up to date.
void frmHistory::setView(const ReportView &v)
{
    const bool changed = !(v == view);
    view = v;
    if (changed)
        Plot();
    placeMarks();
    // The scroll bar counts samples: its page is the view's span.
    const double span = view.span(), full = fitView.span();
    // Blocked, so setValue does not call hsbView_Change, which would call setView again.
    const QSignalBlocker block(hsbView);
    // For example, with 1000 samples in the whole view and 250 shown, the range is 0 to 750, a
    // page is 250 and a single step is 25. The 1e-6 lets a span that is just short of an integer
    // still count as that integer.
    hsbView->setRange(0, int(std::max(0.0, std::floor(full - span + 1e-6))));
    hsbView->setPageStep(int(std::lround(span)));
    hsbView->setSingleStep(std::max(1, int(std::lround(span / 10))));
    hsbView->setValue(int(view.first));
    // The bar is disabled only when the whole recording is shown.
    hsbView->setEnabled(span < full - 1e-6);
}

// The steps are whole wheel notches, positive or negative, at x in chart units.
void frmHistory::zoomAt(int steps, double x)
{
    setView(zoomView(view, steps, x, fitView));
}

void frmHistory::zoomValuesAt(int steps, double y)
{
    setView(zoomValues(view, steps, y));
}

void frmHistory::cmdFit_Click()
{
    setView(fitView);
}

void frmHistory::hsbView_Change(int value)
{
    setView(panView(view, value, fitView));
}

void frmHistory::setFitView()
{
    // The extent is the longer of the own recording and the shifted comparison. For example, 600
    // own samples with a comparison of 600 samples at offset 40 give 640.
    double extent = reportCount();
    if (comparison)
        extent = std::max(extent, std::ceil(comparison->offset + double(comparison->recording.samples.size())));
    // Showing the whole recording, it goes on showing the whole: now with the comparison.
    const bool whole = view.first == fitView.first && view.unitsPerSample == fitView.unitsPerSample;
    fitView = trellmar::fullView(int32_t(extent));
    ReportView v = view;
    if (whole || view.span() >= fitView.span() - 1e-6) {
        v.first = fitView.first;
        v.unitsPerSample = fitView.unitsPerSample;
    }
    else
        v = panView(view, view.first, fitView);
    // Always redrawn: the traces changed, even where the view did not.
    view = v;
    // setView(v) then finds no change, so this Plot does the redraw, and setView places the marks
    // and the scroll bar.
    Plot();
    setView(v);
}

void frmHistory::placeMarks()
{
    // Nothing is on the chart to move when no mark exists and the line is hidden.
    if (!marks.MarkPending && !marks.MarkDone && Line1->isHidden())
        return;
    // Marks are kept as samples and values; their chart positions follow the view.
    marks.MarkX1 = float(view.x(m_markSample[0]));
    marks.MarkY1 = float(view.y(m_markValue[0]));
    if (marks.MarkDone) {
        marks.MarkX2 = float(view.x(m_markSample[1]));
        marks.MarkY2 = float(view.y(m_markValue[1]));
    }
    Line1->setStart(view.x(m_lineSample[0]), view.y(m_lineValue[0]));
    Line1->setEnd(view.x(m_lineSample[1]), view.y(m_lineValue[1]));
}

// Outside the plot area the readouts keep their last text. While a mark is pending, the line's end
// follows the pointer and is also kept as a sample and value, so a zoom during the drag re-places
// it.
void frmHistory::pic_MouseMove(Qt::MouseButtons, double x, double y)
{
    const float X = float(x), Y = float(y);
    if (!insidePlot(X, Y))
        return;
    lblPos->setText(positionText(X, Y, view));
    // Past the last sample there is nothing to read.
    const RecSample *s = reportSampleAt(recording, sampleIndexAt(X, view));
    lblVal->setText(s ? valueText(*s) : QString());
    if (marks.MarkPending) {
        Line1->setEnd(X, Y);
        m_lineSample[1] = view.sampleAt(X);
        m_lineValue[1] = view.valueAt(Y);
    }
}

// pressMark decides from the marks' state and the button whether the line is hidden, started here
// or ended here. The mark state changes even outside the plot, but the sample readout changes only
// for a press inside it.
void frmHistory::pic_MouseDown(Qt::MouseButton button, double x, double y)
{
    const float X = float(x), Y = float(y);
    switch (pressMark(marks, button == Qt::LeftButton, X, Y)) {
    case CursorChange::Hide:
        Line1->hide();
        break;
    case CursorChange::StartAt:
        // The end follows the pointer from here; until it moves, the line is a point.
        m_marksOnStep = false;
        m_markSample[0] = m_lineSample[0] = m_lineSample[1] = view.sampleAt(X);
        m_markValue[0] = m_lineValue[0] = m_lineValue[1] = view.valueAt(Y);
        Line1->setStart(X, Y);
        Line1->setEnd(X, Y);
        Line1->show();
        break;
    case CursorChange::Keep:
        // The second mark, which placeMarks positions once MarkDone is set.
        m_markSample[1] = view.sampleAt(X);
        m_markValue[1] = view.valueAt(Y);
        break;
    }
    if (!insidePlot(X, Y))
        return;
    const RecSample *s = reportSampleAt(recording, sampleIndexAt(X, view));
    lblSample->setText(s ? sampleText(*s) : QString());
}

// Nothing is shown until both marks are placed. For example, marks at samples 120 and 95 with a
// 0.1 s period give |25| × 0.1 = 2.5 s. The step's SP0 and SP1 are passed only when the marks came
// from choosing a table row.
void frmHistory::showTravel(int index)
{
    if (!marks.MarkDone)
        return;
    // From the marks' samples, so the time is the same at every zoom; named by what it spans.
    TravelTime = float(std::fabs(m_markSample[0] - m_markSample[1]) * recording.info.samplePeriodSeconds);
    const std::pair<float, float> step = m_markedStep;
    lblTravel[index]->setText(travelReadout(index == 0, {m_markSample[0], m_markValue[0]},
                                            {m_markSample[1], m_markValue[1]}, recording.info.samplePeriodSeconds,
                                            m_marksOnStep ? &step : nullptr));
}

void frmHistory::cmdTravelUp_Click() { showTravel(0); }
void frmHistory::cmdTravelDown_Click() { showTravel(1); }

// Only the chart's events are handled here. A wheel zooms, a middle drag pans, and a middle press
// without a drag counts as a click.
bool frmHistory::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != pic)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::Wheel: {
        auto *w = static_cast<QWheelEvent *>(e);
        // With Shift the values zoom; some systems turn a shifted wheel sideways.
        const bool values = w->modifiers() & Qt::ShiftModifier;
        // The vertical delta is used, or the horizontal one when the vertical is zero.
        const int delta = w->angleDelta().y() != 0 ? w->angleDelta().y() : w->angleDelta().x();
        int &angle = values ? m_valueWheelAngle : m_wheelAngle;
        angle += delta;
        // Turns are added until a notch is full, and the rest is kept. For example, 40 + 40 + 50 =
        // 130 gives 1 step and leaves 10, while -130 gives -1 step and leaves -10, since the
        // division truncates toward zero.
        const int steps = angle / WheelNotch;
        angle -= steps * WheelNotch;
        const QPointF at = pic->toUnits(w->position());
        if (steps != 0 && values)
            zoomValuesAt(steps, at.y());
        else if (steps != 0)
            zoomAt(steps, at.x());
        // The wheel is always consumed, even short of a notch, so nothing else scrolls.
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        // Other buttons go on to `pic`, whose mousePressed places the marks.
        if (me->button() != Qt::MiddleButton)
            break;
        m_panning = true;
        m_panMoved = false;
        m_panStartPx = me->position().x();
        // The pan is measured from where it started, not from the last move, so rounding does not
        // add up over a long drag.
        m_panStartFirst = view.first;
        return true;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (!m_panning || !(me->buttons() & Qt::MiddleButton))
            break;
        const double dx = me->position().x() - m_panStartPx;
        if (std::fabs(dx) >= DragPixels)
            m_panMoved = true;
        if (m_panMoved) {
            // Pixels become chart units through chart::Scale over the width, and then samples
            // through unitsPerSample. The offset is subtracted, so dragging right shows earlier
            // samples.
            const double units = dx * chart::Scale / std::max(1, pic->width());
            setView(panView(view, m_panStartFirst - units / view.unitsPerSample, fitView));
        }
        break; // the readouts follow the pointer as ever
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(e);
        // A release without a middle press seen here is left alone.
        if (me->button() != Qt::MiddleButton || !m_panning)
            break;
        m_panning = false;
        if (!m_panMoved) {
            const QPointF u = pic->toUnits(me->position());
            // A middle click that did not move is handled like any other press on the chart.
            pic_MouseDown(Qt::MiddleButton, u.x(), u.y());
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

void frmHistory::fillStepTable()
{
    // Blocked, so clearing and refilling does not fire currentCellChanged and move the chart.
    const QSignalBlocker block(grdSteps);
    const QStringList names = stepHeaders();
    // Compared, each figure's two columns stand side by side, the comparison's tinted.
    const bool cmp = comparison.has_value();
    const int sides = cmp ? 2 : 1;
    grdSteps->clear();
    // Columns are interleaved as c × sides + side. With two recordings, column 0 is the own first
    // figure, column 1 the comparison's, column 2 the own second, and so on.
    grdSteps->setColumnCount(int(names.size()) * sides);
    for (int c = 0; c < int(names.size()); ++c)
        for (int side = 0; side < sides; ++side) {
            auto *header = new QTableWidgetItem(names[c]);
            if (side == 1) {
                header->setBackground(CompareCell);
                header->setToolTip(QFileInfo(comparison->recording.file).fileName());
            }
            grdSteps->setHorizontalHeaderItem(c * sides + side, header);
        }
    // There are as many rows as the longer set. The shorter side's cells in the extra rows stay
    // empty because fill returns.
    const size_t rows = std::max(steps.size(), cmp ? comparison->steps.size() : size_t(0));
    grdSteps->setRowCount(int(rows));
    auto fill = [this, sides](size_t row, int side, const std::vector<StepFigures> &figures) {
        if (row >= figures.size())
            return;
        const QStringList cells = stepCells(figures[row]);
        const QStringList tips = stepTips(figures[row]);
        for (int c = 0; c < int(cells.size()); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A dash says why.
            item->setToolTip(tips[c]);
            if (side == 1)
                item->setBackground(CompareCell);
            grdSteps->setItem(int(row), c * sides + side, item);
        }
    };
    for (size_t row = 0; row < rows; ++row) {
        fill(row, 0, steps);
        if (cmp)
            fill(row, 1, comparison->steps);
    }
    // One recording's figures fill the width; two sets take what their texts need.
    grdSteps->horizontalHeader()->setSectionResizeMode(cmp ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
}

// The row's own step and the comparison's step at the same row are both put in own-sample terms
// through the offset, and the view spans both. A row beyond both sets is ignored.
void frmHistory::grdSteps_RowChosen(int row)
{
    if (row < 0)
        return;
    const StepFigures *a = size_t(row) < steps.size() ? &steps[size_t(row)] : nullptr;
    const StepFigures *b =
        comparison && size_t(row) < comparison->steps.size() ? &comparison->steps[size_t(row)] : nullptr;
    if (!a && !b)
        return;
    const double shiftB = comparison ? comparison->offset : 0;
    double from = a ? a->span.start : b->span.start + shiftB;
    double to = a ? a->span.end - 1 : b->span.end - 1 + shiftB;
    if (a && b) {
        from = std::min(from, b->span.start + shiftB);
        to = std::max(to, b->span.end - 1 + shiftB);
    }
    // The second before the step (where PV0 comes from) and a little after its end, as far
    // as the data goes.
    const double len = to - from;
    // For example, a step from 200 to 260 gives from = 200, to = 259 and len = 59. The view is
    // then 190 to 264, since the margins are at least 10 before and 5 after. A step of 399 samples
    // gets 39.9 before and 19.95 after.
    ReportView v = viewOf(from - std::max(10.0, len / 10), to + std::max(5.0, len / 20), fitView);
    // Its values, SP and PV from the second before it to its end, both recordings, fill the
    // height.
    double low = HUGE_VAL, high = -HUGE_VAL;
    auto take = [&](const RecSample *data, int32_t count, double shift) {
        // The range is clamped to the data. It starts 10 samples before the step and is shifted
        // back into each recording's own indices.
        const int32_t i0 = std::max<int32_t>(0, int32_t(std::floor(from - 10 - shift)));
        const int32_t i1 = std::min<int32_t>(count - 1, int32_t(std::ceil(to - shift)));
        for (int32_t i = i0; i <= i1; ++i)
            for (float value : {data[i].SP, data[i].PV}) {
                low = std::min(low, double(value));
                high = std::max(high, double(value));
            }
    };
    take(recording.data(), reportCount(), 0);
    if (comparison)
        take(comparison->recording.data(), comparison->recording.count(), shiftB);
    // When no sample falls in range, low stays above high and the value scale is left as it was.
    if (low <= high)
        v = valuesOf(v, low, high);

    // The marks go on the step and on T86 of the chosen row's own recording, on its PV.
    const StepFigures &f = a ? *a : *b;
    const RecSample *data = a ? recording.data() : comparison->recording.data();
    // The comparison's samples are shifted into the own chart's terms.
    const double shift = a ? 0 : shiftB;
    const std::optional<int32_t> at86 = f.t86Sample();
    if (at86) {
        // The two marks go on the step's start and its T86 sample, each at the PV recorded there.
        // m_marksOnStep lets showTravel name the step's SP0 and SP1.
        const int32_t at[2] = {f.span.start, *at86};
        for (int k = 0; k < 2; ++k) {
            m_markSample[k] = m_lineSample[k] = at[k] + shift;
            m_markValue[k] = m_lineValue[k] = data[at[k]].PV;
        }
        m_marksOnStep = true;
        m_markedStep = {f.span.SP0, f.span.SP1};
        marks.MarkPending = false;
        marks.MarkDone = true;
        Line1->show();
    }
    else {
        // No T86: nothing to measure, and an earlier measurement would not belong here.
        marks.MarkPending = false;
        marks.MarkDone = false;
        Line1->hide();
    }
    // Placed for this view even when it is the one shown already.
    view = v;
    Plot();
    setView(v);
}

void frmHistory::exportBytes(const QByteArray &bytes, const QString &what)
{
    // A failed write reports why and opens the save box again. Cancelling the box ends the loop
    // without writing.
    while (cdia.ShowSave(this)) {
        QString why;
        if (writeFileAtomically(cdia.FileName, bytes, &why))
            return;
        dialogs.message(this, QStringLiteral("The %1 could not be written:\n%2\n%3").arg(what, cdia.FileName, why),
                        QStringLiteral("Report"), MsgIcon::Exclamation);
    }
}

void frmHistory::cmdExportRecording_Click()
{
    const QByteArray csv = recordingCsv(recording.data(), reportCount(), "\r\n");
    // Lines end in CR LF. A simulated recording's CSV is marked as such.
    exportBytes(recording.info.simulated ? csvMarkedSimulated(csv, "\r\n") : csv, QStringLiteral("CSV file"));
}

void frmHistory::cmdExportSteps_Click()
{
    // The comparison's steps go into the file only while one is shown.
    const QByteArray csv = stepTableCsv(steps, comparison ? &comparison->steps : nullptr, "\r\n");
    exportBytes(recording.info.simulated ? csvMarkedSimulated(csv, "\r\n") : csv, QStringLiteral("CSV file"));
}

void frmHistory::cmdExportChart_Click()
{
    // The image is the chart as it is drawn now, at the current zoom.
    exportBytes(pngBytes(pic->image(), recording.info.simulated), QStringLiteral("PNG file"));
}

void frmHistory::cmdCompare_Click()
{
    if (!cdia.ShowOpen(this))
        return;
    Comparison c;
    RecordReadResult r;
    // The file is read into a local Comparison, so a refused file leaves any comparison already
    // shown untouched.
    if (!LoadRecording(cdia.FileName, c.recording, &r)) {
        dialogs.message(this, recordRefusedMessage(r, cdia.FileName), QStringLiteral("Report"),
                        MsgIcon::Exclamation);
        return;
    }
    c.steps = analyseSteps(c.recording.data(), c.recording.count(), &c.recording.info);
    // The offset lines the first steps up. For example, an own first step at 300 and the
    // comparison's at 120 give 180, so the comparison's sample 120 is drawn at 300. Without steps
    // on either side, the offset keeps its default.
    if (!steps.empty() && !c.steps.empty())
        c.offset = steps.front().span.start - c.steps.front().span.start;
    // It is set before the table and the fit view are rebuilt, since both read it.
    comparison = std::move(c);
    fillStepTable();
    lblCompare->setText(QStringLiteral("Compared with %1: paler traces, tinted columns")
                            .arg(QFileInfo(comparison->recording.file).fileName()));
    lblCompare->setToolTip(QStringLiteral("%1\nDrawn from its first step on, at the first step of this recording.")
                               .arg(comparison->recording.file));
    lblCompare->show();
    cmdRemoveComparison->show();
    setFitView();
}

void frmHistory::cmdRemoveComparison_Click()
{
    if (!comparison)
        return;
    comparison.reset();
    fillStepTable();
    lblCompare->hide();
    // Focus is moved before the button hides, so the keyboard stays on the Compare button.
    if (cmdRemoveComparison->hasFocus())
        cmdCompare->setFocus();
    cmdRemoveComparison->hide();
    // The whole view shrinks back to the own recording's length.
    setFitView();
}

} // namespace trellmar
