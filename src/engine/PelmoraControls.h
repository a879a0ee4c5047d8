#pragma once

// Small visual controls used across the client: the toast, the login panel's list items,
// the glyph button inside an input field, the signature pad and the picture control.

#include "engine/PelmoraClassesTypes.h"

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <QLabel>

class QListWidget;
class QListWidgetItem;
class QMovie;
class QTimer;

// A grey rounded note near the bottom of a form that hides itself after two seconds.
class TToast : public QWidget {
    Q_OBJECT
public:
    static constexpr int HideAfterMs = 2000;

    explicit TToast(QWidget* form);
    ~TToast() override;

    // Places the note and its text on the form and starts the timer.
    void Init(const QString& msg);
    // Hides the note and frees its label (the timer's tick).
    void ToastTimerHandler();

    QLabel* lbl() const { return FLbl; }
    QTimer* timer() const { return FTimer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QLabel> FLbl;  // lives on the form, beside the note
    QTimer* FTimer;
};

// An entry of the login panel's app list: a label filling the row.
class TMyListBoxItem : public QWidget {
    Q_OBJECT
public:
    // Appends a row to the list and shows this item in it.
    explicit TMyListBoxItem(QListWidget* listBox, const QString& text = QString());

    QLabel* lbl;
    QPointer<QListWidget> ListBox;
    QListWidgetItem* item() const { return FItem; }

    // A bar of that width at the row's left edge, filled and edged in the colour with
    // rounded corners; the label moves right of it.
    void SetMarker(const QColor& color, int width, qreal radius);
    QColor MarkerColor() const { return FMarkerColor; }
    int MarkerWidth() const { return FMarkerWidth; }

protected:
    TMyListBoxItem(QListWidget* listBox, const QString& text, int margin);
    void paintEvent(QPaintEvent* event) override;

private:
    QListWidgetItem* FItem;
    int FMargin;
    QColor FMarkerColor;
    int FMarkerWidth = 0;
    qreal FMarkerRadius = 0;
};

// A clickable picture (the delete button of a remembered access code).
class TClickableImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A remembered access code: the code, the server that belongs to it, a delete picture.
class TActivationCodeListBoxItem : public TMyListBoxItem {
    Q_OBJECT
public:
    TActivationCodeListBoxItem(QListWidget* listBox, const QString& code, const QString& server);

    TClickableImage* img;
    QString server;
};

// The glyph button inside an input field (scan, drop-down or keyboard).
class TInsideButton : public QWidget {
    Q_OBJECT
public:
    explicit TInsideButton(QWidget* parent, TInsideButtonType type = ibtScan, bool rounded = false);

    QString FText;  // kept for callers; not drawn
    bool FRounded;
    TInsideButtonType FType;

    // The program picture drawn for a button type: "barcode", "dropdown", "keyboard".
    static QString PictureName(TInsideButtonType type);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A white pad on which the user signs with the pointer; strokes are black lines of width 3.
class TSignature : public QWidget {
    Q_OBJECT
public:
    using TStroke = QList<QPointF>;

    explicit TSignature(QWidget* parent = nullptr);

    // Drops all strokes and repaints.
    void Clear();
    // Writes the signature as a picture whose format follows the file's extension. Writes
    // nothing without strokes; false when nothing was written.
    bool SaveToFile(const QString& fileName) const;
    // The signature on a white picture of the pad's size.
    QImage ToImage() const;

    const QList<TStroke>& Lines() const { return FLines; }
    bool IsDrawing() const { return draw; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PaintStrokes(QPainter& painter) const;

    bool draw = false;
    QList<TStroke> FLines;
    int FOneLine = -1;  // index of the stroke being drawn
};

// A picture control that also plays GIF animations.
class TPelmoraImage : public QLabel {
    Q_OBJECT
public:
    explicit TPelmoraImage(QWidget* parent = nullptr);

    // Stops a running animation and shows the picture.
    void SetBitmap(const QPixmap& pixmap);
    // Loads a picture file (not animated); false when it cannot be read (the control keeps
    // what it showed).
    bool LoadBitmapFile(const QString& fileName);
    // Stops a running animation and shows nothing.
    void ClearPicture();
    // Plays the GIF file; false when it cannot be read.
    bool LoadGif(const QString& fileName);

    QPixmap Bitmap() const;
    bool IsEmpty() const;
    bool IsAnimating() const;

    // The busy indicator shown while the picture downloads (the control's tag).
    QPointer<QWidget> BusyIndicator;

private:
    void StopGif();
    QMovie* FGifPlayer = nullptr;
};
