/*
 * Simulates the controller's command protocol and its hydraulics without I/O or a clock. handle()
 * matches one command line and either builds a reply from the live state or changes it, answering
 * OK or FAIL where a change is acknowledged. The 64-byte parameter block in block_ holds
 * little-endian words that both sides share: commands write it, and readings and valve control
 * read their calibration, bands and thresholds from it. advance() cuts time into 1 ms steps; each
 * step moves the set point, the mechanism, the valves, the piston, the oil level and the pressure,
 * and then switches the pump relay.
 */
#include "sim/controller_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

using namespace block;

namespace {

const QByteArray Ok = "OK\r";
const QByteArray Fail = "FAIL\r";

// Signed tenths in a field five characters wide: "01234", "-0300".
QByteArray field(int value)
{
    // The clamp keeps every result five characters wide: -300 gives "-0300", 1234 gives "01234",
    // and -9999 and 99999 are the extremes.
    value = std::clamp(value, -9999, 99999);
    if (value < 0)
        return '-' + QByteArray::number(-value).rightJustified(4, '0');
    return QByteArray::number(value).rightJustified(5, '0');
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool allHex(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), isHexDigit);
}

// Only ASCII space through tilde count, so CR or any control character makes an identity part
// invalid.
bool printable(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Normal yields 0, but reading() and pressureReading() call this only after they have found the
// input faulted.
int sentinelOf(InputState state)
{
    switch (state) {
    case InputState::Open: return sentinel::Open;
    case InputState::Over: return sentinel::Over;
    case InputState::Under: return sentinel::Under;
    case InputState::Normal: break;
    }
    return 0;
}

// Zero and span offsets of the four inputs, in command order #A/#B, #C/#D, #E/#F, #G/#H.
constexpr std::array<std::pair<int, int>, 4> calibrationWords{{
    {SPZero, SPSpan}, {PVZero, PVSpan}, {LVZero, LVSpan}, {PRZero, PRSpan}}};

// Where %Q0..%Q4 (0, 25, 50, 75, 100 %) land in the block.
constexpr std::array<int, 5> outputPointWords{CoutZero, Cout25, Cout50, Cout75, CoutSpan};

} // namespace

ControllerModel::ControllerModel()
{
    // Only the 58 writable bytes are copied; the trailer at PressureNow stays zero in block_,
    // because parameterBlock() fills it at each read.
    const QByteArray defaults = defaultBlock();
    std::copy(defaults.begin(), defaults.end(), block_.begin());
}

QByteArray ControllerModel::defaultBlock()
{
    QByteArray b(Writable, '\0');
    // Stores low byte first, matching word() and the hex layout of the P reply.
    auto put = [&b](int offset, int value) {
        b[offset] = char(value & 0xff);
        b[offset + 1] = char((value >> 8) & 0xff);
    };
    // An uncalibrated input therefore maps 800 counts (4 mA) to 0 and 4000 counts (20 mA) to 1000
    // tenths.
    for (auto [zero, span] : calibrationWords) {
        put(zero, CountsAt4mA);
        put(span, CountsAt20mA);
    }
    put(CoarseControlUp, 30);
    put(FineControlUp, 5);
    put(OilLevelAlarm, 200);
    put(AlarmHysteresis, 20);
    b[Password] = 2;
    b[Password + 1] = 5;
    b[Password + 2] = 8;
    b[Password + 3] = 0;
    put(CoarseControlDn, 30);
    put(FineControlDn, 5);
    put(PulseDelay, 40);
    b[SPFail] = 0;
    b[PVFail] = 0;
    // The output's raw settings at 4, 8, 12, 16 and 20 mA.
    put(CoutZero, 3300);
    put(Cout25, 6600);
    put(Cout50, 9900);
    put(Cout75, 13200);
    put(CoutSpan, 16500);
    put(LevelSwOpt, 0);
    put(PressureValueLow, 0);
    put(PressureValueHigh, 160);
    put(PressureLow, 20);
    put(PressurePumpOn, 60);
    put(PressurePumpOff, 90);
    return b;
}

bool ControllerModel::blockValid(const QByteArray &b)
{
    // A block of the wrong size or with any field out of range fails as a whole, and writeBlock
    // then changes nothing.
    if (b.size() != Writable)
        return false;
    auto w = [&b](int offset) { return int(quint8(b[offset])) | int(quint8(b[offset + 1])) << 8; };
    auto within = [&w](int offset, int low, int high) {
        const int v = w(offset);
        return v >= low && v <= high;
    };
    for (int offset : {SPZero, SPSpan, PVZero, PVSpan, LVZero, LVSpan, CoutZero, CoutSpan, Cout25,
                       Cout50, Cout75, PRZero, PRSpan}) {
        if (!within(offset, 0, 32767))
            return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (quint8(b[Password + i]) > 9)
            return false;
    }
    return within(CoarseControlUp, 1, 200) && within(FineControlUp, 1, 100)
        && within(OilLevelAlarm, 1, 1000) && within(AlarmHysteresis, 1, 900)
        && within(CoarseControlDn, 1, 200) && within(FineControlDn, 1, 100)
        && within(PulseDelay, 5, 175) && quint8(b[SPFail]) <= 2 && quint8(b[PVFail]) <= 2
        && within(LevelSwOpt, 0, 1) && within(PressureValueLow, 0, 50)
        && within(PressureValueHigh, 10, 200) && within(PressureLow, 1, 50)
        && within(PressurePumpOn, 1, 100) && within(PressurePumpOff, 1, 200);
}

// Exact queries come first; the prefix commands follow. Lines that match nothing, and the %Q-/%Q+,
// %QS/%US and %RS settings, return an empty reply, so the program gets no answer for them.
QByteArray ControllerModel::handle(const QByteArray &line)
{
    // Commands that change something answer OK or FAIL; a refusing controller changes nothing.
    auto acknowledge = [this](auto &&apply) { return !refuse_ && apply() ? Ok : Fail; };
    const QByteArray head = line.left(3);
    const QByteArray payload = line.mid(3);

    if (line == "?")
        return identityReply();
    if (line == "?C")
        return liveReply();
    if (line == "?A")
        return levelReply();
    if (line == "?P")
        return parameterReply();
    if (head == "*P1" || head == "*P2")
        return acknowledge([&] { return writeBlock(payload); });
    // #A to #H give index 0-7; an even index stores the zero and an odd one the span of input
    // index/2, so #D sets the Position span.
    if (line.size() == 2 && line[0] == '#' && line[1] >= 'A' && line[1] <= 'H')
        return acknowledge([&] { return calibrateInput(line[1] - 'A'); });
    if (line == "%Q-" || line == "%Q+") {
        outputCalibrating_ = line == "%Q-";
        return {};
    }
    if (head == "%QS" || head == "%US") {
        int value = 0;
        if (parsePayload(payload, &value))
            (head == "%QS" ? outputTrim_ : feedbackTrim_) = value;
        return {};
    }
    // For "%Q20CE4" the payload "0CE4" is stored as the 50 % output point; with U in place of Q it
    // goes to feedbackPoints_ instead of the block.
    if ((line.startsWith("%Q") || line.startsWith("%U")) && line.size() >= 3 && line[2] >= '0'
        && line[2] <= '4') {
        return acknowledge(
            [&] { return storeOutputPoint(line[1] == 'U', line[2] - '0', payload); });
    }
    if (line == "%C0") {
        return acknowledge([this] {
            // Leaving main control holds the set point where it stands.
            const int sp = setPointReading();
            // A faulted set point reads as a negative sentinel, so the position is held instead,
            // raised to 0 if that is faulted too.
            heldSp_ = sp >= 0 ? sp : std::max(positionReading(), 0);
            source_ = SetPointSource::Hold;
            return true;
        });
    }
    if (line == "%R1") {
        return acknowledge([this] {
            // Bumpless: the remote set point starts where the set point stands.
            if (source_ != SetPointSource::Remote) {
                const int sp = setPointReading();
                remoteSp_ = sp >= 0 ? sp : std::max(positionReading(), 0);
            }
            source_ = SetPointSource::Remote;
            return true;
        });
    }
    if (line == "%C1") {
        return acknowledge([this] {
            source_ = SetPointSource::Local;
            return true;
        });
    }
    if (head == "%RS") {
        // Exactly four decimal digits are accepted, and only while remote; "1234" is stored as
        // 1000. Anything else is dropped without a reply.
        const bool digits = payload.size() == 4
            && std::all_of(payload.begin(), payload.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && remote())
            remoteSp_ = std::min(payload.toInt(), 1000);
        return {};
    }
    if (head == "*SN") {
        return acknowledge([&] {
            if (payload.size() != 4 || !printable(payload))
                return false;
            serial_ = payload;
            return true;
        });
    }
    return {};
}

bool ControllerModel::writeBlock(const QByteArray &hex)
{
    // A write must carry 116 hex characters. Words marked kept are skipped, but the write still
    // reports success.
    if (hex.size() != 2 * Writable || !allHex(hex))
        return false;
    const QByteArray bytes = QByteArray::fromHex(hex);
    if (!blockValid(bytes))
        return false;
    for (int i = 0; i < Writable; ++i)
        if (!keptOnWrite_[size_t(i)])
            block_[size_t(i)] = quint8(bytes[i]);
    return true;
}

void ControllerModel::setKeptOnWrite(int offset, bool kept)
{
    // Both bytes of the word are marked, so the offset must leave room for its high byte.
    if (offset >= 0 && offset + 1 < Size)
        keptOnWrite_[size_t(offset)] = keptOnWrite_[size_t(offset + 1)] = kept;
}

bool ControllerModel::calibrateInput(int index)
{
    const auto input = Input(index / 2);
    const bool span = index % 2;
    // An input without a live signal cannot be calibrated.
    if (inputState(input) != InputState::Normal)
        return false;
    // The new value is the present raw count. It is refused when it lies within 100 counts of the
    // other end: with the zero at 800, a span capture at 850 fails.
    const auto [zeroWord, spanWord] = calibrationWords[index / 2];
    const int raw = rawInput(input);
    const int other = word(span ? zeroWord : spanWord);
    // Zero and span too close together would make the reading meaningless.
    if (std::abs(raw - other) < 100)
        return false;
    setWord(span ? spanWord : zeroWord, raw);
    return true;
}

bool ControllerModel::parsePayload(const QByteArray &payload, int *value)
{
    if (payload.size() != 4 || !allHex(payload))
        return false;
    // Low byte first: "E40C" gives 0x0CE4 = 3300. A high byte above 0x7F fails, which keeps values
    // within 0-32767.
    const int low = payload.left(2).toInt(nullptr, 16);
    const int high = payload.mid(2).toInt(nullptr, 16);
    if (high > 0x7f)
        return false;
    *value = high << 8 | low;
    return true;
}

bool ControllerModel::storeOutputPoint(bool feedback, int index, const QByteArray &payload)
{
    int value = 0;
    if (!parsePayload(payload, &value))
        return false;
    if (feedback)
        feedbackPoints_[index] = value;
    else
        setWord(outputPointWords[index], value);
    return true;
}

int ControllerModel::outputPoint(int index) const
{
    return word(outputPointWords[index]);
}

QByteArray ControllerModel::identityReply() const
{
    // Four characters each of firmware, both model groups and serial, between '@' and CR.
    return '@' + firmware_ + model1_ + model2_ + serial_ + '\r';
}

QByteArray ControllerModel::liveReply() const
{
    return 'C' + field(setPointReading()) + ',' + field(positionReading()) + ','
        + field(errorReading()) + ',' + (up_ ? '1' : '0') + (down_ ? '1' : '0') + '\r';
}

QByteArray ControllerModel::levelReply() const
{
    return 'A' + field(levelReading()) + ',' + (relay_ ? '1' : '0') + '\r';
}

QByteArray ControllerModel::parameterReply() const
{
    return 'P' + parameterBlock().toHex().toUpper() + '\r';
}

QByteArray ControllerModel::parameterBlock() const
{
    QByteArray b(reinterpret_cast<const char *>(block_.data()), Size);
    // Sentinels clamp to 0. Bytes 58-59 carry the present pressure and bytes 60-63 are sent as
    // zero, whatever block_ holds there.
    const int p = std::clamp(pressureReading(), 0, 32767);
    b[PressureNow] = char(p & 0xff);
    b[PressureNow + 1] = char(p >> 8);
    for (int i = PressureNow + 2; i < Size; ++i)
        b[i] = 0;
    return b;
}

QByteArray ControllerModel::modelNumber() const
{
    return model1_ + '-' + model2_;
}

bool ControllerModel::setFirmware(const QByteArray &text)
{
    if (text.size() != 4 || !printable(text))
        return false;
    firmware_ = text;
    return true;
}

bool ControllerModel::setModelNumber(const QByteArray &text)
{
    QByteArray groups = text;
    // "EH40-1200" loses its dash at index 4; eight printable characters are then split into two
    // groups of four.
    if (groups.size() == 9 && groups[4] == '-')
        groups.remove(4, 1);
    if (groups.size() != 8 || !printable(groups))
        return false;
    model1_ = groups.left(4);
    model2_ = groups.mid(4);
    return true;
}

bool ControllerModel::setSerialNumber(const QByteArray &text)
{
    if (text.size() != 4 || !printable(text))
        return false;
    serial_ = text;
    return true;
}

int ControllerModel::word(int offset) const
{
    return int(block_[offset]) | int(block_[offset + 1]) << 8;
}

void ControllerModel::setWord(int offset, int value)
{
    block_[offset] = quint8(value & 0xff);
    block_[offset + 1] = quint8((value >> 8) & 0xff);
}

void ControllerModel::setByte(int offset, quint8 value)
{
    block_[offset] = value;
}

int ControllerModel::rawInput(Input input) const
{
    // Faulted inputs return fixed counts regardless of the physical state.
    switch (inputState(input)) {
    case InputState::Open: return 0;
    case InputState::Under: return 600; // 3 mA
    case InputState::Over: return 4095; // converter at full scale
    case InputState::Normal: break;
    }
    double fraction = 0;
    switch (input) {
    case Input::SetPoint: fraction = localSp_ / 1000; break;
    case Input::Position: fraction = position_ / 1000; break;
    case Input::Level: fraction = level_ / 1000; break;
    case Input::Pressure: {
        const int low = word(PressureValueLow);
        // Pressure is scaled across PressureValueLow..High, at least 1 apart; the defaults 0..160
        // with pressure 80 give a fraction of 0.5.
        const int range = std::max(word(PressureValueHigh) - low, 1);
        fraction = (pressure_ - low) / range;
        break;
    }
    }
    // A fraction of 0.5 gives 800 + 0.5 * 3200 = 2400 counts; results are clamped to the
    // converter's 0-4095.
    const double counts = CountsAt4mA + fraction * (CountsAt20mA - CountsAt4mA);
    return int(std::clamp(std::lrint(counts), 0L, 4095L));
}

// Calibrated reading of SP, PV or LV in tenths; readings well outside 0-100 % are
// reported as under- or over-range rather than as numbers.
int ControllerModel::reading(Input input) const
{
    if (inputState(input) != InputState::Normal)
        return sentinelOf(inputState(input));
    const auto [zeroWord, spanWord] = calibrationWords[int(input)];
    const int zero = word(zeroWord);
    const int span = word(spanWord);
    if (span == zero)
        return sentinel::Over;
    // With defaults, 2400 counts read (1600 * 1000) / 3200 = 500 tenths. Values between -50 and 0
    // report as 0, not as under-range.
    const double value = (rawInput(input) - zero) * 1000.0 / (span - zero);
    if (value > 1050)
        return sentinel::Over;
    if (value < -50)
        return sentinel::Under;
    return std::max(0, int(std::lrint(value)));
}

int ControllerModel::setPointReading() const
{
    switch (source_) {
    case SetPointSource::Remote: return remoteSp_;
    case SetPointSource::Hold: return heldSp_;
    case SetPointSource::Local: break;
    }
    return reading(Input::SetPoint);
}

int ControllerModel::positionReading() const
{
    return reading(Input::Position);
}

int ControllerModel::levelReading() const
{
    return reading(Input::Level);
}

int ControllerModel::errorReading() const
{
    const int sp = setPointReading();
    const int pv = positionReading();
    if (sp < 0 || pv < 0)
        return 0;
    return sp - pv;
}

int ControllerModel::pressureReading() const
{
    if (inputState(Input::Pressure) != InputState::Normal)
        return sentinelOf(inputState(Input::Pressure));
    const int zero = word(PRZero);
    const int span = word(PRSpan);
    if (span == zero)
        return sentinel::Over;
    const int low = word(PressureValueLow);
    const int high = word(PressureValueHigh);
    // Pressure goes back through its own calibration to whole units: 2400 counts with the defaults
    // give 0 + 0.5 * 160 = 80.
    const double fraction = double(rawInput(Input::Pressure) - zero) / (span - zero);
    return int(std::lrint(low + fraction * (high - low)));
}

void ControllerModel::setSetPoint(int tenths)
{
    localSp_ = tenths;
    sweeping_ = false;
}

void ControllerModel::setPosition(int tenths)
{
    position_ = std::clamp(tenths, 0, 1000);
}

void ControllerModel::setLevel(int tenths)
{
    level_ = std::clamp(tenths, 0, 1000);
}

void ControllerModel::setPressure(double units)
{
    pressure_ = std::max(units, 0.0);
}

void ControllerModel::setInputState(Input input, InputState state)
{
    inputStates_[int(input)] = state;
}

void ControllerModel::advance(double seconds)
{
    // Fine steps so that pulses of a few milliseconds keep their length.
    constexpr double Step = 0.001;
    // The remainder is taken as a last shorter step, so 2.5 ms runs as 1, 1 and 0.5 ms. The 1e-9
    // floor keeps rounding leftovers from adding a near-zero step.
    while (seconds > 1e-9) {
        const double dt = std::min(Step, seconds);
        step(dt);
        seconds -= dt;
    }
}

void ControllerModel::step(double dt)
{
    if (sweeping_) {
        sweepClock_ = std::fmod(sweepClock_ + dt, SweepPeriod);
        // At 15 s into the 60 s period the sine is 1, so the local set point reads 800 tenths.
        localSp_ = 500 + 300 * std::sin(2 * std::numbers::pi * sweepClock_ / SweepPeriod);
    }

    // The valves are decided before the piston moves, so this step's motion uses the valve state
    // just chosen.
    if (const int sp = setPointReading(); sp >= 0)
        moveMechanism(sp);
    controlValves(dt);

    // Flow builds up over the valve's opening time, so a short pulse moves the piston less
    // than its length at full speed would.
    upOpen_ = up_ ? upOpen_ + dt : 0.0;
    downOpen_ = down_ ? downOpen_ + dt : 0.0;
    // 15 ms after opening, a valve passes half flow; from 30 ms on it passes full flow.
    const double upFlow = std::min(1.0, upOpen_ / ValveOpeningTime);
    const double downFlow = std::min(1.0, downOpen_ / ValveOpeningTime);
    const double before = position_;
    const double speed = up_ ? UpSpeed * upFlow : down_ ? -DownSpeed * downFlow : 0.0;
    position_ = std::clamp(position_ + speed * dt, 0.0, 1000.0);
    // The tank feeds the cylinder as the piston rises and takes the oil back as it falls.
    level_ = std::clamp(level_ - OilPerStroke * (position_ - before), 0.0, 1000.0);

    // Pump +15/s, any open valve -6/s and leak -0.3/s; with the pump running and a valve open,
    // pressure gains 8.7 per second.
    const double flow = (relay_ ? PumpRate : 0.0) - (up_ || down_ ? ValveDrain : 0.0) - Leak;
    pressure_ = std::clamp(pressure_ + flow * dt, 0.0, 250.0);

    // The relay is decided after the pressure update, so it acts on the next step's flow. Between
    // PumpOn and PumpOff (60 and 90 by default) it keeps its state.
    const int p = pressureReading();
    if (p < 0)
        relay_ = false; // no pressure signal: never run the pump blind
    else if (p < word(PressurePumpOn))
        relay_ = true;
    else if (p >= word(PressurePumpOff))
        relay_ = false;
}

void ControllerModel::moveMechanism(int setPoint)
{
    // Stiction: the set point moves the mechanism only once it is more than half the dead
    // band away from where it last took it, and then carries it along at that distance.
    const double half = stiction_ * 5.0;
    double moved = 0;
    if (setPoint > drive_ + half)
        moved = setPoint - half - drive_;
    else if (setPoint < drive_ - half)
        moved = setPoint + half - drive_;
    drive_ += moved;
    if (moved == 0)
        return;
    // Hysteresis: the lag tends to half the hysteresis against the way of travel, and gets
    // there over the first HysteresisTravel or so after a reversal.
    const double way = moved > 0 ? 1.0 : -1.0;
    const double full = -way * hysteresis_ * 5.0;
    // After a travel of HysteresisTravel (20 tenths) the gap to the full lag has shrunk to about
    // 37 %. At 2 % hysteresis the full lag is -10 tenths while rising.
    lag_ = full + (lag_ - full) * std::exp(-std::fabs(moved) / HysteresisTravel);
}

void ControllerModel::controlValves(double dt)
{
    const int sp = setPointReading();
    const int pv = positionReading();
    int direction = 0; // +1 up, -1 down

    if (sp < 0 || pv < 0) {
        // When both inputs are faulted, the set point's fail action wins. Action 1 drives up, 2
        // drives down, and any other value closes both valves.
        const int action = sp < 0 ? block_[SPFail] : block_[PVFail];
        direction = action == 1 ? 1 : action == 2 ? -1 : 0;
        pulseDir_ = 0;
    } else {
        // The actuator goes where the mechanism is driven: the set point itself, but for a
        // dead band or hysteresis of its own.
        const double error = drive() - pv;
        const bool upward = error > 0;
        const int toward = upward ? 1 : -1;
        const double size = std::fabs(error);
        // With the defaults, an error up to 5 tenths leaves both valves closed, one above 30 opens
        // the valve continuously, and one in between pulses it.
        if (size <= word(upward ? FineControlUp : FineControlDn)) {
            pulseDir_ = 0;
        } else if (size > word(upward ? CoarseControlUp : CoarseControlDn)) {
            direction = toward;
            pulseDir_ = 0;
        } else {
            // Between the bands the valve opens for one pulse delay, then rests for one.
            if (pulseDir_ != toward) {
                pulseDir_ = toward;
                pulseClock_ = 0;
            }
            const double half = word(PulseDelay) / 1000.0;
            // With a PulseDelay of 40 ms the valve is open during the first 40 ms of every 80 ms;
            // a delay of 0, which setWord can store, keeps it open throughout.
            if (half <= 0 || std::fmod(pulseClock_, 2 * half) < half)
                direction = toward;
            pulseClock_ += dt;
        }
    }
    up_ = direction > 0;
    down_ = direction < 0;
}

} // namespace sim
