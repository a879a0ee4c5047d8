#include "elements/FFilter.h"

#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsImages.h"
#include "platform/DateTimeFormat.h"
#include "engine/Messages.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The scroll area takes the client height minus PanelHeight, and the button panel fills the rest
// at the bottom.
constexpr int ClientWidth = 300;
constexpr int ClientHeight = 400;
constexpr int PanelHeight = 41;
// Each row is a 22-pixel edit plus 3 pixels of space.
constexpr int RowStep = 25;

}  // namespace

TFilterForm::TFilterForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FilterForm"));
    setWindowTitle(QStringLiteral("Filter"));
    setFixedSize(ClientWidth, ClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(Qt::lightGray));
    setPalette(pal);
    setAutoFillBackground(true);

    VertScrollBox1 = new QScrollArea(this);
    VertScrollBox1->setObjectName(QStringLiteral("VertScrollBox1"));
    VertScrollBox1->setFrameShape(QFrame::NoFrame);
    VertScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable, so AddRow sets the content height itself, and the area scrolls once the rows
    // pass its height.
    VertScrollBox1->setWidgetResizable(false);
    VertScrollBox1->setGeometry(0, 0, ClientWidth, ClientHeight - PanelHeight);
    FRows = new QWidget;
    FRows->resize(ClientWidth, 0);
    VertScrollBox1->setWidget(FRows);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, ClientHeight - PanelHeight, ClientWidth, PanelHeight);
    const auto button = [this](const QString& name, const QString& text, int right) {
        auto* b = new QPushButton(text, Panel1);
        b->setObjectName(name);
        // Enter in an edit must not press a button behind the user's back.
        b->setAutoDefault(false);
        // Each button is 75 wide and ends at `right`; steps of 83 leave 8 pixels between them, so
        // Cancel spans 217–292, OK 134–209 and Reset 51–126.
        b->setGeometry(right - 75, 8, 75, 25);
        return b;
    };
    btnCancel = button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), ClientWidth - 8);
    btnOk = button(QStringLiteral("btnOk"), QStringLiteral("OK"), ClientWidth - 8 - 83);
    btnReset = button(QStringLiteral("btnReset"), QStringLiteral("Reset"), ClientWidth - 8 - 2 * 83);
    if (Pelmora::MainColor.isValid())
        for (QPushButton* b : {btnReset, btnOk, btnCancel}) SetStyledBackgroundColor(b, Pelmora::MainColor);
    // Made lower (for an on-screen keyboard below), the rows scroll and the buttons stay.
    Panel1->setFixedHeight(PanelHeight);
    // The layout takes over from the geometries set above; the stretch of 1 puts any change in
    // height on the scroll area.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(VertScrollBox1, 1);
    layout->addWidget(Panel1);

    // Reset ends the dialog with mrReset, which the caller can tell apart from Accepted and
    // Rejected.
    connect(btnReset, &QPushButton::clicked, this, [this] { done(mrReset); });
    // OK does not accept on its own; btnOkClick decides by mode.
    connect(btnOk, &QPushButton::clicked, this, &TFilterForm::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Centred over the message window when there is one; otherwise Qt places the dialog.
    if (QWidget* owner = MessageWindow()) move(owner->geometry().center() - rect().center());
}

TFilterForm::~TFilterForm() = default;

void TFilterForm::AddRow(int colIndex, const QString& caption, const QString& value)
{
    // The caption takes the left half and the edit the right half, each ending 8 pixels short.
    // Example: a width of 300 puts the caption at 8–150 and the edit at 150–292.
    const int half = VertScrollBox1->width() / 2;
    auto item = std::make_unique<TOneFilterFieldItem>();
    item->ColIndex = colIndex;
    item->Lbl = new QLabel(caption + ":", FRows);
    QPalette lp = item->Lbl->palette();
    lp.setColor(QPalette::WindowText, QColor(Qt::black));
    item->Lbl->setPalette(lp);
    item->Lbl->setGeometry(8, y, half - 8, 22);
    item->Edit = new QLineEdit(value, FRows);
    item->Edit->setObjectName("filter" + QString::number(colIndex));
    QPalette ep = item->Edit->palette();
    ep.setColor(QPalette::Text, QColor(Qt::black));
    ep.setColor(QPalette::Base, QColor(Qt::white));
    item->Edit->setPalette(ep);
    item->Edit->setGeometry(half, y, half - 8, 22);
    items.push_back(std::move(item));
    // Each row moves y down by RowStep and the content grows to cover it; the first row sits at 8,
    // the third at 58.
    y += RowStep;
    FRows->resize(VertScrollBox1->width(), y);
}

QList<int> TFilterForm::EnteredWidths() const
{
    QList<int> widths;
    for (const auto& item : items) {
        const QString text = item->Edit->text();
        const qint32 w = StrToInt(text);
        // A negative number is rejected here as well, and the first bad entry stops the loop.
        if (w < 0) throw EConvertError(QStringLiteral("'%1' is not a valid width").arg(text));
        widths << w;
    }
    return widths;
}

void TFilterForm::btnOkClick()
{
    // In filter mode the edits hold free text, so nothing is checked.
    if (mode == ffmFilter) {
        accept();
        return;
    }
    QList<int> widths;
    try {
        widths = EnteredWidths();
    } catch (const EConvertError& e) {
        // After an invalid entry the message is shown and the dialog stays open.
        ShowErrorMessage(QString::fromUtf8(e.what()));
        return;
    }
    // Example: widths 200 and 150 with maxWidth 300 add up to 350, so the user is asked.
    double sum = 0;
    for (int w : widths) sum += w;
    if (sum <= maxWidth) {
        accept();
        return;
    }
    // Saying no leaves the dialog open with the entered widths; saying yes rewrites the edits but
    // also leaves it open, so the user confirms with OK again.
    if (AskYesNo(QStringLiteral("Columns are to wide. Resize proportional?"))) ResizeProportional(widths, sum);
}

void TFilterForm::ResizeProportional(const QList<int>& widths, double sum)
{
    // An empty or all-zero entry has nothing to scale and avoids a division by zero.
    if (sum <= 0) return;
    // A negative maxWidth counts as 0. Example: 200 and 150 into 300 give 171 and 128; flooring
    // keeps the new sum at or below maxWidth, so the next OK accepts.
    const double factor = std::max(0.0, double(maxWidth)) / sum;
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->Edit->setText(QString::number(qint64(std::floor(factor * widths[qsizetype(i)]))));
}

void TFilterForm::keyPressEvent(QKeyEvent* event)
{
    // Escape always rejects; all other keys get the dialog's usual handling.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}
