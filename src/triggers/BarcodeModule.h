#pragma once

// The barcode decoder (zxing-cpp), built as a module of its own (libpelmora_barcode) next to
// the program and loaded with the first scan, so that it is not loaded at start.

#include <QString>
#include <QtGlobal>

// Entry point of the module: the text of the first barcode on 8-bit grey pixels (every format
// the decoder knows, tried harder and turned), empty when there is none. Thread-safe.
extern "C" Q_DECL_EXPORT QString PelmoraDecodeGrey(const uchar* pixels, int width, int height, int bytesPerLine);

struct TBarcodeModule {
    decltype(&PelmoraDecodeGrey) DecodeGrey = nullptr;
};

// The module, loaded from the program's folder at the first call (thread-safe); null, with
// error set, when it cannot be loaded.
const TBarcodeModule* BarcodeModule(QString& error);
