#pragma once
// The baseline of the start benchmarks: a plain main window with the login panel's controls (a
// title in its large bold font, an input, a button and two flat ones, the version), laid out as
// the login panel is, so that both do the same text shaping and painting. Qt Widgets only.
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

inline QMainWindow* NewMinimalWindow()
{
    auto* window = new QMainWindow;
    auto* client = new QWidget(window);
    window->setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(30, 60, 30, 20);
    auto* title = new QLabel("Pelmora", client);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(30);
    layout->addWidget(new QLabel("Activation code:", client));
    layout->addWidget(new QLineEdit(client));
    for (const char* text : {"LOGIN", "Example account", "Settings"}) {
        auto* button = new QPushButton(text, client);
        button->setFlat(text[0] != 'L');
        layout->addWidget(button);
    }
    layout->addStretch(1);
    auto* version = new QLabel("7.0.134", client);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    return window;
}
