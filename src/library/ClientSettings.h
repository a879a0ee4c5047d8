#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

// The settings file beside the executable (section "Settings").
struct TClientSettings {
    int RequestTimeout = 60000;
    bool LogEnabled = false;
    int ScaleForm = 1;
    QString CustomResolution;
    bool FullScreenMode = false;
    bool DisableNet = false;
    bool OnScreenKeyboardMode = false;
    bool CustomKeyboardMode = false;
    bool DisableProgressDialog = false;
    QString AppFontName;
    bool PortableMode = false;
    bool UpgradeQuestion = true;
    QString AppToLoad;
    double FontScale = 1.0;
    bool DebugEnabled = false;

    // The executable's path with its extension changed to ".ini".
    static QString settingsFileFor(const QString& executablePath);
    // Reads the file when it exists; a missing file or a bad value keeps the default.
    static TClientSettings read(const QString& iniPath);
};

// What the command line asks for.
struct TCommandLine {
    QString startFile;                       // a ".pelstart" file given first
    std::optional<QStringList> appFiles;     // local test mode: the first file and later existing files
    bool debug = false;                      // "/debug"; name=value arguments are the operation action's

    static TCommandLine parse(const QStringList& args);  // without the program name
};

// A ".pelstart" start file: a JSON object with "server", "activationkey" and "app".
struct TStartFile {
    QString server;
    QString activationKey;
    QString app;

    // Throws std::runtime_error with a readable text when the file is not such an object.
    static TStartFile read(const QString& path);
};

// "user.ini" window position: a position outside the desktop moves to 0.
QPoint ClampWindowPosition(QPoint stored, QSize windowSize, QRect desktop);
