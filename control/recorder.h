#pragma once
// The recording: REC to STOP RC (or a command's run) appends each live reading through the
// poller's trend step; this keeps what the record file says of it (origin, start, sensor
// samples, gaps) and whether it is saved. Recordings nobody could save when the program ended
// go to the recovery folder, and the next start is told where.

#include "control/poller.h"
#include "core/recording.h"

#include <QObject>
#include <QStringList>

namespace trellmar {

class Recorder : public QObject {
    Q_OBJECT
public:
    Recorder(LinkSession &session, Poller &poller, Clock &clock, QObject *parent = nullptr);

    // A new recording from the next reading on; `origin` and `settings` go into its file.
    void start(const QString &origin, const QList<std::pair<QString, QString>> &settings = {});
    // Ends it; its samples stay until the next start, unsaved until saved or discarded.
    void stop();
    bool running() const { return poller.Trend.Recording; }
    const Recording &recording() const { return m_recording; }
    // Samples that no file holds yet: running, or stopped and not saved.
    bool unsaved() const { return (running() || m_unsaved) && !m_recording.empty(); }
    // Writes the recording and its trailer; false with the system's reason.
    bool save(const QString &file, QString *why);
    void discard() { m_unsaved = false; }

    // The link went down: the next sample opens a gap.
    void linkLost();
    // When the last sample was recorded, and when the recording started (clock milliseconds).
    double lastSampleMs() const { return m_lastRecordedMs; }
    double startedMs() const { return m_startedMs; }

private:
    void onSampled(const SampleEffects &fx);

    LinkSession &session;
    Poller &poller;
    Clock &clock;
    Recording m_recording;
    bool m_unsaved = false;
    bool m_gapPending = false;
    int m_missed = 0; // samples missing since the last one: readings that did not come
    double m_lastRecordedMs = 0;
    double m_startedMs = 0;
};

namespace recovery {
// Where recordings go that were not saved when the program ended.
QString folder();
// Writes one there, named by `at`, the unit's serial number and `kind`; when that folder cannot
// take it (a full disk), the folder record files were last saved to, then the system's
// temporary folder. The file's path, or empty (with every folder's reason) when none could
// take it. Kept in the list the next start announces.
QString keep(const Recording &recording, const QString &kind, const QDateTime &at, QString *why);
// A record file was saved there: the second place keep() tries.
void rememberRecordFolder(const QString &file);
// The recordings kept since the last call, to be announced once.
QStringList takeAnnouncements();
} // namespace recovery

} // namespace trellmar
