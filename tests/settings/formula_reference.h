#pragma once
// The evaluator as it was before formulas were parsed once: it substitutes the values into the
// text and rewrites the text, innermost bracket first, writing every intermediate result back as
// a number. Kept only as the reference the parsed evaluator is compared with.

#include "settings/parameters.h"
#include "platform/vbarray.h"

#include <QString>

namespace FormulaReference {

void EvaluateFormula(QString &text, int closingCount, ParameterDefinition &statistics);
double ApplyOperator(const QString &left, const QString &right, const QString &symbol);
double ApplyFunction(const QString &name, const QString &argument, ParameterDefinition &statistics);
void NormaliseOperand(QString &operand);
// Substitution of `values` (or gValues), evaluation, then the number the text begins with.
double FormulaValue(const QString &formula, ParameterDefinition &statistics, const vb::VbArray<float> &values);
double FormulaValue(const QString &formula, ParameterDefinition &statistics);

} // namespace FormulaReference
