/*
 * Builds the signature panel's widgets in code and keeps one SignatureFigures and an optional
 * Verdict as its state. showFigures stores them, fills the table and enables the buttons; draw
 * renders the stored figures onto the picture box through a PictureCanvas. The same chart code
 * renders off-screen through PainterCanvas for the PNG export, and the CSV export is built from
 * the stored figures and verdict. Both exports share one save loop that reopens the dialog after a
 * failed write. Toggling the plot and resizing the box both redraw from the stored state.
 */
#include "ui/signature_panel.h"

#include "report/export_marks.h"
#include "ui/png_export.h"

#include "core/file_io.h"
#include "kit/picture_canvas.h"
#include "kit/widget_kit.h"
#include "report/signature_report.h"

#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace trellmar {

namespace {

// Sets the object name and returns the widget, so a control can be created and named in one
// expression.
template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// These colours mark PASS and FAIL in the table and colour the verdict line.
const QColor Pass(0, 128, 0), Fail(192, 0, 0);

// A chart canvas on a painter: the 12000-unit scale over `area`, for an image of any size (and
// a page, later).
class PainterCanvas final : public ChartCanvas {
public:
    PainterCanvas(QPainter &p, QRectF area, QColor background) : m_p(p), m_area(area), m_background(background) {}
    void Cls() override { m_p.fillRect(m_area, m_background); }
    void Line(double x1, double y1, double x2, double y2, Rgb c) override
    {
        // A pen width of 0 draws cosmetic one-pixel lines, whatever transform the painter has.
        m_p.setPen(QPen(qcolor(c), 0));
        m_p.drawLine(at(x1, y1), at(x2, y2));
    }
    void Print(double x, double y, const QString &text, Rgb c) override
    {
        m_p.setPen(qcolor(c));
        const QPointF p = at(x, y);
        // The rectangle only anchors the text at its top-left corner; it is as large as the whole
        // area so that the text has room.
        m_p.drawText(QRectF(p, QSizeF(m_area.width(), m_area.height())), Qt::AlignLeft | Qt::AlignTop, text);
    }

private:
    // Maps chart units to pixels: on a 1000-pixel-wide area, x = chart::Scale / 2 lands 500 pixels
    // from the left edge.
    QPointF at(double x, double y) const
    {
        return {m_area.left() + x * m_area.width() / chart::Scale, m_area.top() + y * m_area.height() / chart::Scale};
    }
    QPainter &m_p;
    QRectF m_area;
    QColor m_background;
};

QString plotCaption(SignaturePlot p)
{
    // The caption says what a click shows.
    return p == SignaturePlot::PvAgainstSp ? QStringLiteral("Deviation") : QStringLiteral("PV against SP");
}

} // namespace

SignaturePanel::SignaturePanel(Dialogs &d, QWidget *parent) : QWidget(parent), dialogs(d), cdia(d)
{
    setObjectName(QStringLiteral("SignaturePanel"));
    picSignature = named(new PictureBox, QStringLiteral("picSignature"));
    picSignature->setBackground(qcolor(ChartColour::Background));
    picSignature->setMinimumSize(240, 240);
    picSignature->setFont(pointFont(QStringLiteral("Sans Serif"), 7));
    // The canvas wraps the picture box once, and draw reuses it on every redraw.
    m_canvas = std::make_unique<PictureCanvas>(*picSignature);
    // m_plot starts as PvAgainstSp, so the button first reads "Deviation".
    cmdPlot = named(new QPushButton(plotCaption(m_plot)), QStringLiteral("cmdPlot"));
    cmdPlot->setToolTip(QStringLiteral("Show each leg's deviation from the straight line, or PV against SP"));

    grdFigures = named(new QTableWidget(0, Columns), QStringLiteral("grdFigures"));
    grdFigures->setHorizontalHeaderLabels({QStringLiteral("Figure"), QStringLiteral("Value"), QStringLiteral("\u00b1"),
                                           QStringLiteral("Unit"), QStringLiteral("Limit"), QStringLiteral("Result")});
    grdFigures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdFigures->setTabKeyNavigation(false);
    grdFigures->verticalHeader()->setVisible(false);
    grdFigures->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grdFigures->horizontalHeader()->setStretchLastSection(true);
    lblVerdict = named(new QLabel, QStringLiteral("lblVerdict"));
    lblVerdict->setWordWrap(true);
    lblVerdict->hide();
    lblMethod = named(new QLabel, QStringLiteral("lblMethod"));
    lblMethod->setWordWrap(true);
    lblMethod->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cmdExportFigures = named(new QPushButton(QStringLiteral("Export Figures\u2026")), QStringLiteral("cmdExportFigures"));
    cmdExportFigures->setToolTip(QStringLiteral("Save the figures, their limits and how they were measured as CSV"));
    cmdExportPlot = named(new QPushButton(QStringLiteral("Export Plot\u2026")), QStringLiteral("cmdExportPlot"));
    cmdExportPlot->setToolTip(QStringLiteral("Save the plot as it is shown, as PNG"));
    // With auto-default turned off, pressing Enter in a dialog that hosts the panel does not click
    // these buttons.
    for (QPushButton *b : {cmdPlot, cmdExportFigures, cmdExportPlot})
        b->setAutoDefault(false);

    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(picSignature, 1);
    auto *under = new QHBoxLayout;
    under->addWidget(cmdPlot);
    under->addStretch(1);
    under->addWidget(cmdExportPlot);
    left->addLayout(under);
    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(grdFigures, 1);
    right->addWidget(lblVerdict);
    right->addWidget(lblMethod);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdExportFigures);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The plot and the table side share the panel's width in the ratio 2:3.
    layout->addLayout(left, 2);
    layout->addLayout(right, 3);

    picSignature->installEventFilter(this);
    connect(cmdPlot, &QPushButton::clicked, this, &SignaturePanel::cmdPlot_Click);
    connect(cmdExportFigures, &QPushButton::clicked, this, &SignaturePanel::cmdExportFigures_Click);
    connect(cmdExportPlot, &QPushButton::clicked, this, &SignaturePanel::cmdExportPlot_Click);
    // The panel starts empty: all buttons are disabled and the plot is cleared.
    clear();
}

SignaturePanel::~SignaturePanel() = default;

void SignaturePanel::clear()
{
    m_figures = SignatureFigures{};
    m_verdict.reset();
    grdFigures->setRowCount(0);
    lblVerdict->hide();
    lblMethod->clear();
    cmdExportFigures->setEnabled(false);
    cmdExportPlot->setEnabled(false);
    cmdPlot->setEnabled(false);
    draw();
}

void SignaturePanel::showFigures(const SignatureFigures &f, const std::optional<Verdict> &verdict)
{
    m_figures = f;
    m_verdict = verdict;
    int rows = 0;
    // Rows are counted only for the figures that apply, so r below indexes the table densely while
    // k walks every figure.
    for (int k = 0; k < SignatureFigures::FigureCount; ++k)
        rows += f.applies(SignatureFigures::Figure(k)) ? 1 : 0;
    grdFigures->setRowCount(rows);
    // Without a verdict, the limit and result columns are hidden rather than left empty.
    grdFigures->setColumnHidden(LimitColumn, !verdict);
    grdFigures->setColumnHidden(Result, !verdict);
    int r = 0;
    for (int k = 0; k < SignatureFigures::FigureCount; ++k) {
        const auto which = SignatureFigures::Figure(k);
        if (!f.applies(which))
            continue;
        // The check is looked up by the figure's key; c is null when there is no verdict or when
        // the verdict holds no check for that key.
        const LimitCheck *c = verdict ? checkOf(*verdict, QString::fromLatin1(signatureKey(which))) : nullptr;
        const bool given = f.value[size_t(k)].has_value();
        const QString tip = signatureTip(f, which);
        // The ± value gets one decimal more than the figure itself, so a figure shown with 2
        // decimals has its ± shown with 3. It appears only when the figure has a value, and a
        // missing uncertainty then prints as 0.
        const QStringList cells{signatureName(which), signatureCell(f, which),
                                given ? QString::number(f.uncertainty[size_t(k)].value_or(0), 'f', signatureDecimals(which) + 1)
                                      : QString(),
                                signatureUnit(which), c ? c->limit : QString(),
                                c ? (c->passed ? QStringLiteral("PASS") : QStringLiteral("FAIL")) : QString()};
        for (int col = 0; col < Columns; ++col) {
            auto *item = new QTableWidgetItem(cells[col]);
            // The cell of a failed result shows the failure's reason as its tip; every other cell
            // shows the figure's tip.
            item->setToolTip(col == Result && c && !c->passed ? c->reason : tip);
            if (col == Result && c)
                item->setForeground(c->passed ? Pass : Fail);
            grdFigures->setItem(r, col, item);
        }
        ++r;
    }
    if (verdict) {
        lblVerdict->setText(verdict->summary());
        QPalette pal = lblVerdict->palette();
        pal.setColor(QPalette::WindowText, verdict->passed() ? Pass : Fail);
        lblVerdict->setPalette(pal);
        lblVerdict->show();
    }
    else
        lblVerdict->hide();
    lblMethod->setText(signatureMethod(f).join(u'\n'));
    const bool any = f.kind != SignatureFigures::Kind::None;
    cmdExportFigures->setEnabled(any);
    cmdExportPlot->setEnabled(any);
    cmdPlot->setEnabled(f.kind == SignatureFigures::Kind::Ramp);
    // The deviation plot exists only for a Ramp, so any other kind falls back to PV against SP and
    // the button caption follows.
    if (f.kind != SignatureFigures::Kind::Ramp && m_plot == SignaturePlot::Deviation) {
        m_plot = SignaturePlot::PvAgainstSp;
        cmdPlot->setText(plotCaption(m_plot));
    }
    draw();
}

void SignaturePanel::draw()
{
    picSignature->setScale(chart::Scale, chart::Scale);
    PictureBox::Batch batch(*picSignature);
    // With no figures, the box is only cleared.
    if (m_figures.kind == SignatureFigures::Kind::None) {
        picSignature->Cls();
        return;
    }
    drawSignatureChart(*m_canvas, m_figures, m_plot);
}

bool SignaturePanel::eventFilter(QObject *watched, QEvent *e)
{
    // The redraw is queued so that it runs after the resize has been handled, once the box has its
    // new size; the event itself is still passed on.
    if (watched == picSignature && e->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &SignaturePanel::draw, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, e);
}

void SignaturePanel::cmdPlot_Click()
{
    m_plot = m_plot == SignaturePlot::PvAgainstSp ? SignaturePlot::Deviation : SignaturePlot::PvAgainstSp;
    cmdPlot->setText(plotCaption(m_plot));
    draw();
}

QImage SignaturePanel::plotImage(int pixels) const
{
    QImage image(pixels, pixels, QImage::Format_RGB32);
    QPainter p(&image);
    QFont font = picSignature->font();
    // The font scales with the image: 1000 pixels gives a 16-pixel font, and anything under 600
    // pixels stays at 10.
    font.setPixelSize(std::max(10, pixels / 60));
    p.setFont(font);
    PainterCanvas canvas(p, QRectF(0, 0, pixels, pixels), qcolor(ChartColour::Background));
    drawSignatureChart(canvas, m_figures, m_plot);
    return image;
}

void SignaturePanel::exportBytes(const QByteArray &bytes, const QString &what)
{
    // This loops until a write succeeds or the dialog is cancelled; each failure reports the file
    // and the reason before the dialog opens again.
    while (cdia.ShowSave(this)) {
        QString why;
        if (writeFileAtomically(cdia.FileName, bytes, &why))
            return;
        dialogs.message(this, QStringLiteral("The %1 could not be written:\n%2\n%3").arg(what, cdia.FileName, why),
                        QStringLiteral("Signature"), MsgIcon::Exclamation);
    }
}

void SignaturePanel::cmdExportFigures_Click()
{
    // Rows end in CRLF; the verdict is passed as a pointer, which is null when there is none.
    const QByteArray csv = signatureCsv(m_figures, m_verdict ? &*m_verdict : nullptr, "\r\n");
    exportBytes(Simulated ? csvMarkedSimulated(csv, "\r\n") : csv, QStringLiteral("CSV file"));
}

void SignaturePanel::cmdExportPlot_Click()
{
    // The plot is exported at the default 1000 pixels square, whatever the size of the box on
    // screen.
    exportBytes(pngBytes(plotImage(), Simulated), QStringLiteral("PNG file"));
}

} // namespace trellmar
