#pragma once
// What a calibration changes in the parameter block: the word each input calibration and each
// output point stores, what it will store, and the block with its calibration as found.

#include "params/parameter_block.h"
#include "params/parameter_set.h"

#include <QString>
#include <optional>

namespace trellmar {

// The word an input calibration (0 SP Zero, 1 SP Span, ... 7 Pressure Span) stores, and the
// word an output point (0 for 0 % = 4 mA ... 4 for 100 % = 20 mA) stores.
const ParameterField &inputCalibrationField(int index);
const ParameterField &outputPointField(int point);
// "SP Zero", "Level Span": the button as the technician reads it.
QString inputCalibrationName(int index);

// The raw count an input calibration would store, from the input's reading in tenths of a
// percent and the block's zero and span: the controller takes its raw input, which is where
// that reading lies between them.
int expectedRaw(int index, int readingTenths, const ParameterSet &block);

// The output's current in mA at a trim value, by the block's 4 mA and 20 mA points; empty
// when those points do not make a scale.
std::optional<double> outputMilliamps(int value, const ParameterSet &block);

// `now` with every calibration value (inputs, outputs, pressure) taken from `found`.
ParameterSet withCalibrationOf(const ParameterSet &now, const ParameterSet &found);

} // namespace trellmar
