#pragma once

// The built-in functions of the expression language (CHECK, IF, DATE, NOW, FORMATFLOAT, PAD, ...).

#include "expr/vxExpr.h"

// Raised by CHECK with the author's error text.
class EAssertException : public std::runtime_error {
public:
    explicit EAssertException(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Registers all 39 built-in functions in the environment.
void RegisterExprFunctions(TvxExprEnvironment& environment);

// The check digit of the "lomvard" method (weights 2,1,2,... from the first character, digit sums
// of products above 9). Raises EConvertError for a character that is no digit.
int LomvardCheckDigit(const QString& barcode);
