#pragma once
// The main window. Controls keep their names (and objectNames) so every one can be found
// by what the technician's manual calls it; handlers are named after their events.
// Handlers are grouped by subsystem in frm_main_*.cpp.

#include "control/controller_session.h"
#include "core/clock.h"
#include "core/main_state.h"
#include "kit/dialogs.h"
#include "kit/widget_kit.h"
#include "link/link_session.h"
#include "app/simulation_titles.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

class QAction;
class QCheckBox;

namespace trellmar {

class frmSplash;
class PictureCanvas;
class frmHistory;
class frmStepResponse;
class frmSignature;

// What the main window is doing is the session's activity; the toggle buttons' captions show
// it, the code never reads them back.
using Activity = ControllerSession::Activity;

class frmMain : public QWidget {
    Q_OBJECT
public:
    frmMain(ControllerSession &session, Dialogs &dialogs, QWidget *parent = nullptr);
    ~frmMain() override;

    // The load step: splash, drawing surfaces, state, empty chart, discovery.
    void Form_Load();

    // Public methods other parts call.
    void Plot();
    void Connect();
    void UpdateDial();

    // What drives the controller; the window shows what it does and passes the technician's
    // wishes to it.
    ControllerSession &session;
    Dialogs &dialogs;
    Clock &clock;
    LinkSession &link; // owns `cm`, `tmrWait` and the link's flags
    SerialPort &cm;
    Timer &tmrWait;
    LinkState &LinkFlags;
    FileDialog cdia;
    Poller &poller;          // Scan, Monitor, the readings, the trend
    Recorder &recorder;      // REC to STOP RC
    RemoteControl &remoteControl;
    ProcedureEngine &procedure;

    // Holding an arrow button repeats its step: the first repeat after RepeatDelayMs, then
    // every RepeatMs, and every FastRepeatMs once the button has been held FastAfterMs.
    static constexpr int RepeatDelayMs = 400;
    static constexpr int RepeatMs = 100;
    static constexpr int FastRepeatMs = 25;
    static constexpr int FastAfterMs = 1000;

    // State the window shows.
    Activity activity() const { return session.activity(); }
    LiveValues &Live;
    int16_t &ScanPhase; // 0: the next poll is "?C", 1: "?A"
    TrendState &Trend;
    int16_t DialDragX = 0; // horizontal dial coordinate of the previous drag step
    CylinderGeometry Geometry;
    // One line beside the Not found state when a device was refused for lack of access.
    QString accessHint;

    // --- controls ---
    QFrame *Frame1, *Frame3, *Frame4, *Frame11, *Frame10, *Frame2;
    QLineEdit *txtSP, *txtPV, *txtER, *txtLV, *txtRSP, *txtSetup;
    Shape *shpCylinder, *shpPiston, *shpOil, *shpLevel, *shpUp, *shpDn, *shpRelay, *shpRx, *shpTx;
    Shape *shpDial, *shpKnob;
    QLabel *imgSP, *Label8, *Label7;
    PictureBox *pic, *picDial;
    std::array<QLabel *, 2> lblLegend;
    std::array<QFrame *, 2> LineLegend;
    QPushButton *cmdPause, *cmdRecord;
    QLabel *lblHistory, *lblRec, *lblPause;
    QAction *mnuSaveRecording; // "Save recording…" on REC's context menu
    QPushButton *cmdUp, *cmdDown;
    // Under remote control: a "?C" poll between the set-point messages, and the step test.
    QCheckBox *chkReadValues;
    QPushButton *cmdStepTest;
    QPushButton *cmdSignature; // the signature's window, beside the step test's
    QGroupBox *FrameControlPanel;
    QPushButton *cmdCalibrate, *cmdRemoteControl, *cmdParameters, *cmdSetup, *cmdMonitor, *cmdReport;
    QGroupBox *FrameCalib;
    std::array<QPushButton *, 8> cmdCalib;
    std::array<QPushButton *, 2> cmdCalibOut;
    QPushButton *cmdRestoreFound; // "Restore as Found": the calibration as the session first read it
    QGroupBox *FrameSetup;
    QPushButton *cmdSetupSend, *cmdCancelSetup;
    QGroupBox *FrameConnect, *Frame6;
    QPushButton *cmdRun;
    QLabel *lblConnect, *lblUSB, *lblModel, *lblSerial, *lblVersion, *lblAccess;
    QLabel *lblSimulated; // "Simulated controller", over the cylinder, while one is on the line

    Timer *tmrDisp, *tmrRecLabel, *tmrScan, *tmrTx, *tmrRx;
    // remoteControl's: the set-point stream and the poll after a set-point message.
    Timer *tmrRScan, *tmrRPoll;
    static constexpr int ReadValuesDelayMs = RemoteControl::PollDelayMs;
    // Where recordings that were not saved go when the program ends.
    static QString recoveryFolder();
    // Notices under the maker's name.
    static inline const QString RemoteEndedText = QStringLiteral("Remote control ended when the connection was lost.");
    static inline const QString LineDownTip = QStringLiteral("The controller is not connected.");
    static inline const QString LockedTip = QStringLiteral("A test (step test or signature) sets the set point while it runs.");
    static inline const QString LockedNotice =
        QStringLiteral("A test (step test or signature) sets the set point: the dial, the arrows and the Remote SP box "
                       "wait for it.");
    // A box not refreshed for this long while polling no longer shows a present reading.
    static constexpr int StaleAfterMs = Poller::StaleAfterMs;

    // The report window, while it is open.
    QPointer<frmHistory> history;
    // The step test's window, once opened.
    QPointer<frmStepResponse> stepTest;
    // The signature's window, once opened.
    QPointer<frmSignature> signatureTest;

public Q_SLOTS:
    // link/: polling and the receive handler (frm_main.cpp)
    void cm_OnComm(const trellmar::Reply &reply);
    void cmdRun_Click();
    void cmdMonitor_Click();
    void tmrScan_Timer();
    void tmrTx_Timer();
    void tmrRx_Timer();
    void tmrDisp_Timer();

    // report/ (frm_main_report.cpp)
    void cmdRecord_Click();
    void cmdPause_Click();
    void tmrRecLabel_Timer();
    void cmdReport_Click();
    // Loads a record file into the report window, opening it when needed; says why a file is refused.
    void openReport(const QString &file);
    // The program is told to end by a signal: it cannot ask, so what is unsaved is recovered.
    void quitOnSignal(int signal);
    // Says where recordings kept when the program last ended are, once.
    void announceRecoveredRecordings();

    void mnuSaveRecording_Click();

    // params/ (frm_main_params.cpp)
    void cmdParameters_Click();

    // view/: dial and remote control (frm_main_remote.cpp)
    void picDial_MouseMove(Qt::MouseButtons button, double x, double y);
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdRemoteControl_Click();
    void tmrRScan_Timer();
    // Enter in the Remote SP box takes what was typed; leaving the box without it restores it.
    void txtRSP_KeyPress();
    void txtRSP_LostFocus();
    void tmrRepeat_Timer();
    void chkReadValues_Click();
    void tmrRPoll_Timer();
    void cmdStepTest_Click();
    void cmdSignature_Click();

    // print/: the commissioning record (frm_main_record.cpp)
    void cmdCommissioning_Click();

    // service/ (frm_main_service.cpp)
    void cmdCalibrate_Click();
    void cmdCalib_Click(int index);
    void cmdCalibOut_Click(int index);
    void cmdRestoreFound_Click();
    void cmdSetup_Click();
    void cmdSetupSend_Click();
    void cmdCancelSetup_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    // Closing the main window ends the program: control is handed back first and every other
    // window goes with it.
    void closeEvent(QCloseEvent *e) override;

private:
    void buildLayout();
    void buildCylinderView();
    void buildChartFrame();
    void buildDial();
    void buildPanels();
    void buildConnectFrames();
    void connectHandlers();
    Timer *timer(const QString &name, int ms, bool enabled);

    // What the link session reports.
    void onConnected(int port);
    // A simulated controller says so in the title, so no one takes the demo for a unit.
    void showSimulation();
    QString portText(int port) const;
    // What an input calibration will do, with the live reading and the value it replaces.
    QString calibrationQuestion(int index) const;
    void onNotFound(const QList<PortProblem> &problems);
    void onLinkLost(bool remoteEnded);
    void onLinkBack(int port);
    // What remote control reports.
    void onRemoteHandedBack(const AckResult &ack, const Identity &unit);
    void onHandBackStillOwed(const QStringList &owed, const Identity &answering);
    // Another unit answers than before: every window holding the other's values says so.
    void onUnitChanged(const Identity &before, const Identity &now);
    void onSetPointLocked(bool locked);
    // Back to the Remote Control caption, with the buttons it locked usable again.
    void showRemoteOff();
    // The one line under the maker's name, for what the technician must know now; it says how
    // old it is.
    void showNotice(const QString &text);
    void hideNotice(const QString &text);
    void showNoticeAge();
    // The dial, the arrows and the Remote SP box take input only under remote control and while
    // no procedure owns the set point.
    void showManualInput();
    // While the line is down nothing that talks to the controller can be clicked; on its return
    // everything is as it was.
    void showLineDown(bool down);
    void showRspEdited(bool edited);

    // A reading entered the trend: the chart and the counter follow.
    void onSampled(const SampleEffects &fx);
    void showReadValues();
    // Each box in the stale style when its reading is not a present one: the link is down,
    // its field did not decode in the latest reply, or polling has not refreshed it lately.
    void showStaleness();
    void startRepeat(int direction);
    void stopRepeat();
    // Recording pieces (frm_main_report.cpp).
    void prepareRecording();
    void showRecordCount();
    // Offers the save dialog until the recording is saved (true) or the dialog is cancelled.
    bool saveRecordingDialog();
    void stopRecording();
    // Nothing polls while REC runs: Monitor, for the recording's sake (ended with it).
    void pollForRecording();
    // Monitor ends; with `endRecording`, a recording that needed it too.
    void leaveMonitor(bool endRecording);
    void endRecordingWithItsPolling();
    // The close box with recordings no file holds: Save, Discard or Cancel for each. False: stay.
    bool keepRecordingsBeforeClosing();
    // The ending, once: the session's shutdown, then every other window closes.
    void endForGood();

    // Load-step pieces owned by their subsystems.
    void prepareDialFace();  // frm_main_remote.cpp
    void captureGeometry();

    QPointer<frmSplash> m_splash;
    SimulationTitles m_titles{[this] { return link.simulated(); }, this};
    // The file each kind of run (0 step test, 1 signature) was last saved to, and the unit it
    // was run on: the commissioning record offers both, not only the last run.
    struct RunFile {
        QString serial, file;
    };
    std::array<RunFile, 2> m_runFiles;
    Timer *tmrRepeat;
    int m_repeatDirection = 0;
    double m_repeatSinceMs = 0;
    bool m_closing = false;
    bool m_closeWanted = false; // a close came during an exchange: nothing new may start
    bool m_showingReadValues = false; // the box is being set to what is in force, not clicked
    bool m_quitBySignal = false;
    bool m_notFound = false; // no controller answered at start; it is being looked for
    QString m_notice;        // the notice without its age
    double m_noticeAtMs = 0;
    QList<QPair<QWidget *, bool>> m_enabledBeforeDown; // what the line-down state disabled
    bool m_rspEdited = false; // the Remote SP box holds typing not sent yet
    bool m_recordingPolls = false; // REC started Monitor for itself
    std::array<bool, 4> m_shownStale{};
    int m_shownGarbled = -1;
    std::unique_ptr<PictureCanvas> m_chart; // on pic
};

} // namespace trellmar
