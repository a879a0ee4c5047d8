// Camera frames decoded per second: 1280x720 grey frames holding generated codes, read through
// the scan form's decoder next to a bare zxing-cpp loop over the same pixels with the same
// hints; and the main thread's share of a frame in the scan form (hand-over, conversion,
// preview), with the decode itself left to the pool.

// The decoder's text as UTF-8, as in the scan form.
#define ZX_USE_UTF8

#include "support/VideoFrames.h"
#include "triggers/FScan.h"

#include <QApplication>
#include <QPainter>
#include <QThreadPool>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

QImage CodeFrame(ZXing::BarcodeFormat format, const std::wstring& text, int width, int height)
{
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(10).encode(text, width, height);
    QImage code(m.width(), m.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) code.scanLine(y)[x] = m.get(x, y) ? 0 : 255;
    QImage frame(1280, 720, QImage::Format_Grayscale8);
    frame.fill(220);
    QPainter p(&frame);
    p.drawImage((frame.width() - code.width()) / 2, (frame.height() - code.height()) / 2, code);
    return frame;
}

const std::vector<QImage>& Frames()
{
    static const std::vector<QImage> frames = {
        CodeFrame(ZXing::BarcodeFormat::EAN13, L"4006381333931", 300, 120),
        CodeFrame(ZXing::BarcodeFormat::Code128, L"\u00f1" L"0104012345678901" L"10LOT7" L"\u00f1" L"17240131", 600, 140),
        CodeFrame(ZXing::BarcodeFormat::QRCode, L"https://pelmora.example/x?id=7", 240, 240),
        CodeFrame(ZXing::BarcodeFormat::DataMatrix, L"DM-123456", 160, 160),
    };
    return frames;
}

void BM_FormDecoder(benchmark::State& state)
{
    const TBarcodeDecoder decoder;
    size_t i = 0, read = 0;
    for (auto _ : state) {
        const QString code = decoder.Decode(Frames()[i++ % Frames().size()]);
        read += code.isEmpty() ? 0 : 1;
        benchmark::DoNotOptimize(code);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["read"] = double(read) / double(state.iterations());
}
BENCHMARK(BM_FormDecoder)->Unit(benchmark::kMillisecond);

void BM_BareZxing(benchmark::State& state)
{
    const auto hints = ZXing::DecodeHints().setTryHarder(true).setTryRotate(true);
    size_t i = 0, read = 0;
    for (auto _ : state) {
        const QImage& f = Frames()[i++ % Frames().size()];
        const auto result = ZXing::ReadBarcode(
            ZXing::ImageView(f.constBits(), f.width(), f.height(), ZXing::ImageFormat::Lum, int(f.bytesPerLine())), hints);
        read += result.isValid() ? 1 : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["read"] = double(read) / double(state.iterations());
}
BENCHMARK(BM_BareZxing)->Unit(benchmark::kMillisecond);

// One camera frame (BGRA, as cameras commonly hand them over) through the form's main thread.
void BM_FormMainThreadPerFrame(benchmark::State& state)
{
    auto* form = new TScanForm(nullptr, {});
    form->SetDecoder([](const QImage&) { return QString(); });
    form->show();
    // Two frames in turn: the sink passes on only a frame that differs from the last one.
    std::vector<QVideoFrame> frames;
    for (int i = 0; i < 2; ++i) frames.push_back(VideoFrameOf(Frames()[i]));
    size_t i = 0;
    for (auto _ : state) {
        FeedFrame(form->VideoSink(), frames[i++ % 2]);
        QCoreApplication::processEvents();
    }
    state.counters["counted"] = double(form->FFrameTake) / double(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    delete form;
    QThreadPool::globalInstance()->waitForDone();
}
BENCHMARK(BM_FormMainThreadPerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
