// The barcode module itself: built into libpelmora_barcode, not into the program.
#include "triggers/BarcodeModule.h"

// The decoder's text as UTF-8.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

QString PelmoraDecodeGrey(const uchar* pixels, int width, int height, int bytesPerLine)
{
    const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum, bytesPerLine);
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setTryHarder(true).setTryRotate(true));
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}
