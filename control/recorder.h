#pragma once
// The recording: REC to STOP RC (or a command's run) appends each live reading through the
// poller's trend step; this keeps what the record file says of it (origin, start, sensor
// samples, gaps) and whether it is saved. Recordings nobody could save when the program ended
// go to the recovery folder, and the next start is told where.

#include "control/poller.h"
#include "core/mod_main.h"
#include "core/record_info.h"

#include <QObject>
#include <QStringList>

namespace trellmar {

class Recorder : public QObject {
    Q_OBJECT
public:
    Recorder(ModMain &m, LinkSession &session, Poller &poller, Clock &clock, QObject *parent = nullptr);

    // A new recording from the next reading on; `origin` and `settings` go into its file.
    void start(const QString &origin, const QList<std::pair<QString, QString>> &settings = {});
    // Ends it; its samples stay until the next start, unsaved until saved or discarded.
    void stop();
    bool running() const { return poller.Trend.Recording; }
    // Samples that no file holds yet: running, or stopped and not saved.
    bool unsaved() const { return (running() || m_unsaved) && m.RecCount > 0; }
    // Writes the recording and its trailer; false with the system's reason.
    bool save(const QString &file, QString *why);
    void discard() { m_unsaved = false; }

private:
    void onSampled(const SampleEffects &fx);

    ModMain &m;
    Poller &poller;
    Clock &clock;
    bool m_unsaved = false;
    bool m_gapPending = false; // the link went down: the next sample opens a gap
    double m_lastRecordedMs = 0;
};

namespace recovery {
// Where recordings go that were not saved when the program ended.
QString folder();
// Writes one there, named by date, time, serial number and `kind`; the file's path, or empty
// (with the reason) when it could not be written. Kept in the list the next start announces.
QString keep(const RecSample *samples, int32_t count, const RecordInfo &info, const QString &kind, QString *why);
// The recordings kept since the last call, to be announced once.
QStringList takeAnnouncements();
} // namespace recovery

} // namespace trellmar
