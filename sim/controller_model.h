#pragma once

#include <QByteArray>

#include <algorithm>
#include <array>

namespace sim {

// 0-based byte offsets of the fields in the controller's 64-byte parameter block.
// Words are stored low byte first.
namespace block {
enum Offset : int {
    SPZero = 0,
    SPSpan = 2,
    PVZero = 4,
    PVSpan = 6,
    LVZero = 8,
    LVSpan = 10,
    CoarseControlUp = 12,
    FineControlUp = 14,
    OilLevelAlarm = 16,
    AlarmHysteresis = 18,
    Password = 20, // four bytes, one decimal digit each
    CoarseControlDn = 24,
    FineControlDn = 26,
    PulseDelay = 28,
    SPFail = 30, // byte
    PVFail = 31, // byte
    CoutZero = 32,
    CoutSpan = 34,
    Cout25 = 36,
    Cout50 = 38,
    Cout75 = 40,
    PRZero = 42,
    PRSpan = 44,
    LevelSwOpt = 46,
    PressureValueLow = 48,
    PressureValueHigh = 50,
    PressureLow = 52,
    PressurePumpOn = 54,
    PressurePumpOff = 56,
    Writable = 58, // bytes a parameter write carries
    PressureNow = 58, // controller's own trailer: present pressure reading
    Size = 64,
};
}

enum class Input { SetPoint, Position, Level, Pressure };
enum class InputState { Normal, Open, Over, Under };
enum class SetPointSource { Local, Hold, Remote };

// What each reading field carries instead of a number when its input is faulted.
namespace sentinel {
constexpr int Open = -300;
constexpr int Over = -200;
constexpr int Under = -100;
}

// The controller's behaviour without any I/O or clock: answers one command line at a
// time and moves its cylinder when told how much time has passed. Deterministic, so
// tests can put it into a known state and predict every reply.
class ControllerModel
{
public:
    // 4-20 mA inputs read 800 counts at 4 mA and 4000 counts at 20 mA before calibration.
    static constexpr int CountsAt4mA = 800;
    static constexpr int CountsAt20mA = 4000;
    // Valve speeds of the piston, tenths of a percent per second.
    static constexpr double UpSpeed = 80.0;
    static constexpr double DownSpeed = 100.0;
    // Seconds a valve takes from closed to full flow once it opens.
    static constexpr double ValveOpeningTime = 0.03;
    // Share of the tank that a full stroke of the cylinder takes up.
    static constexpr double OilPerStroke = 0.25;
    // Pressure change per second: pump running, a valve open, standing leak.
    static constexpr double PumpRate = 15.0;
    static constexpr double ValveDrain = 6.0;
    static constexpr double Leak = 0.3;
    // The local set-point signal sweeps 50 % +/- 30 % over this period.
    static constexpr double SweepPeriod = 60.0;

    ControllerModel();

    // One command line without its CR; returns the whole reply with its CR, or empty.
    QByteArray handle(const QByteArray &line);
    void advance(double seconds);

    QByteArray identityReply() const;
    QByteArray liveReply() const;
    QByteArray levelReply() const;
    QByteArray parameterReply() const;

    // Identity: each part is exactly four characters.
    QByteArray firmware() const { return firmware_; }
    QByteArray modelNumber() const; // "XXXX-YYYY"
    QByteArray serialNumber() const { return serial_; }
    bool setFirmware(const QByteArray &text);
    bool setModelNumber(const QByteArray &text); // "XXXX-YYYY" or "XXXXYYYY"
    bool setSerialNumber(const QByteArray &text);

    // Parameter block (bytes 59-64 reflect the present state).
    QByteArray parameterBlock() const;
    int word(int offset) const;
    quint8 byteAt(int offset) const { return block_[offset]; }
    void setWord(int offset, int value); // unchecked, for putting the model into a state
    void setByte(int offset, quint8 value);
    static QByteArray defaultBlock(); // the 58 writable bytes as shipped
    static bool blockValid(const QByteArray &writable);

    // Readings as the replies carry them, tenths of a percent or a sentinel.
    int setPointReading() const;
    int positionReading() const;
    int levelReading() const;
    int errorReading() const; // SP - PV; 0 while either of them is faulted
    int pressureReading() const; // whole units; a sentinel when faulted
    int rawInput(Input input) const; // ADC counts
    bool upValve() const { return up_; }
    bool downValve() const { return down_; }
    bool relay() const { return relay_; }

    // Physical state behind the inputs.
    double localSetPoint() const { return localSp_; }
    double position() const { return position_; }
    double level() const { return level_; }
    double pressure() const { return pressure_; }
    void setSetPoint(int tenths); // holds the local signal there: the sweep stops
    void setSweeping(bool on) { sweeping_ = on; }
    bool sweeping() const { return sweeping_; }
    void setPosition(int tenths);
    void setLevel(int tenths);
    void setPressure(double units);
    void setInputState(Input input, InputState state);
    InputState inputState(Input input) const { return inputStates_[int(input)]; }

    // Set-point source, switched by %C0 / %R1 / %C1.
    SetPointSource setPointSource() const { return source_; }
    bool remote() const { return source_ == SetPointSource::Remote; }
    int remoteSetPoint() const { return remoteSp_; }

    // Output calibration: live trims (%QS, %US), the session flag (%Q- / %Q+) and the
    // stored points; output points live in the parameter block, feedback points here.
    int outputTrim() const { return outputTrim_; }
    int feedbackTrim() const { return feedbackTrim_; }
    bool outputCalibrating() const { return outputCalibrating_; }
    int outputPoint(int index) const;
    int feedbackPoint(int index) const { return feedbackPoints_[index]; }

    // A word a parameter write acknowledges but leaves as it was, as a firmware that does not
    // take it would.
    void setKeptOnWrite(int offset, bool kept);

    // The actuator's own dead band (stiction) and hysteresis, in percent of travel. After a
    // reversal it stays where it stopped until its set point has come back by the dead band;
    // beyond that it lags its set point by up to half the hysteresis either way, a lag that
    // builds up over the first percent or two of travel after each reversal, as the give of
    // seals and linkages does before they slide. The controller's fine bands act on top.
    static constexpr double HysteresisTravel = 20.0; // tenths of travel: the lag's build-up, e-folding
    void setStiction(double percent) { stiction_ = std::max(percent, 0.0); }
    void setHysteresis(double percent) { hysteresis_ = std::max(percent, 0.0); }
    double stiction() const { return stiction_; }
    double hysteresis() const { return hysteresis_; }
    // Where the set point, through the dead band and the hysteresis, drives the piston; tenths.
    double drive() const { return drive_ + lag_; }

    // Every command that would answer OK answers FAIL and changes nothing.
    void setRefuseChanges(bool on) { refuse_ = on; }
    bool refusesChanges() const { return refuse_; }

private:
    void step(double dt);
    void controlValves(double dt);
    void moveMechanism(int setPoint);
    int reading(Input input) const;
    bool writeBlock(const QByteArray &hex);
    bool calibrateInput(int index);
    bool storeOutputPoint(bool feedback, int index, const QByteArray &payload);
    static bool parsePayload(const QByteArray &payload, int *value);

    QByteArray firmware_ = "V213";
    QByteArray model1_ = "EH40";
    QByteArray model2_ = "1200";
    QByteArray serial_ = "A107";
    std::array<quint8, block::Size> block_{};

    double localSp_ = 500;
    double position_ = 500;
    double level_ = 750;
    double pressure_ = 80;
    double sweepClock_ = 0;
    bool sweeping_ = true;
    std::array<InputState, 4> inputStates_{};

    bool up_ = false;
    bool down_ = false;
    bool relay_ = false;
    double pulseClock_ = 0;
    double upOpen_ = 0; // seconds each valve has been open
    double downOpen_ = 0;
    int pulseDir_ = 0;

    double stiction_ = 0;   // percent
    double hysteresis_ = 0; // percent
    double drive_ = 500;    // tenths: the set point through the dead band
    double lag_ = 0;        // tenths: what the hysteresis takes off it, by the way it last went

    SetPointSource source_ = SetPointSource::Local;
    int heldSp_ = 0;
    int remoteSp_ = 0;

    int outputTrim_ = 0;
    int feedbackTrim_ = 0;
    bool outputCalibrating_ = false;
    std::array<int, 5> feedbackPoints_{3300, 6600, 9900, 13200, 16500};

    bool refuse_ = false;
    std::array<bool, block::Size> keptOnWrite_{};
};

} // namespace sim
