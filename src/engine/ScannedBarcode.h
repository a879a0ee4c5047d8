#pragma once

// The last scanned code and its GS1 fields. Every scan, from the camera, an input's scan
// entry, a keyboard-wedge scanner, the simulator or a write of "LastScan" by name, goes through
// SetScannedBarcode; the fields are parsed from it when first asked for.

#include <QString>
#include <QStringList>

// One known GS1 application identifier.
struct TAII {
    int dataType = 1;           // 1 text, 2 number with implied decimals, 3 date YYMMDD
    int minLength = 0;
    int maxLength = 0;
    bool decimalPlaces = false; // one digit after the AI gives the number of decimals
};

// Sets LastScan and marks its fields as not parsed yet.
void SetScannedBarcode(const QString& code);

// "barcode": the last scan as it is; "type": "unknown"; any other name: the value of that AI
// in the last scan (letter case ignored), empty when it has none. The first AI asked for after
// a scan parses it; a parse error (a short field, a number that does not convert) is raised to
// the caller, and the values read before the error stay.
QString GetBarcodeValue(const QString& name);

// The known AIs, in registration order, and one of them by its exact code (null when unknown).
QStringList Gs1Identifiers();
const TAII* FindGs1Identifier(const QString& ai);
