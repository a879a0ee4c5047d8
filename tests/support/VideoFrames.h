#pragma once

// Camera frames for tests: a picture as the video frame a camera would deliver.

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <cstring>

inline QVideoFrame VideoFrameOf(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size_t(image.width()) * 4);
    frame.unmap();
    return frame;
}

// Delivers the frame to a camera window's sink, as its camera would.
inline void FeedFrame(QObject* sink, const QVideoFrame& frame)
{
    qobject_cast<QVideoSink*>(sink)->setVideoFrame(frame);
}
