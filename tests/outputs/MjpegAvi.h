#pragma once

// Writes a small Motion-JPEG AVI file (one video stream, each frame a JPEG picture, with an
// index), so that video tests have a genuine clip without a video encoder on the machine.

#include <QImage>
#include <QList>
#include <QString>

// All frames must have the size of the first. False when a frame cannot be encoded or the
// file cannot be written.
bool WriteMjpegAvi(const QString& path, const QList<QImage>& frames, int framesPerSecond);
