/*
 * Reads the client's start-up inputs. These are the ini settings beside the executable, the
 * command-line arguments, and a ".pelstart" JSON start file. It also clamps a stored window
 * position to the desktop. Each reader returns a plain value struct, falling back to defaults or
 * throwing std::runtime_error where noted.
 */
#include "library/ClientSettings.h"

#include "library/PelmoraUtilsHttp.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <stdexcept>

QString TClientSettings::settingsFileFor(const QString& executablePath)
{
    const QFileInfo fi(executablePath);
    return fi.absolutePath() + "/" + fi.completeBaseName() + ".ini";
}

TClientSettings TClientSettings::read(const QString& iniPath)
{
    TClientSettings s;
    // A missing file gives the struct's defaults, with no ini object opened.
    if (!QFileInfo::exists(iniPath)) return s;
    const TIniFile ini(iniPath);
    const QString sec = "Settings";
    s.RequestTimeout = ini.ReadInteger(sec, "HttpTimeout", 60000);
    const int cdsTimeout = ini.ReadInteger(sec, "CdsTimeout", 60000);
    // A CdsTimeout above 60000 wins even over a larger HttpTimeout: HttpTimeout 120000 with
    // CdsTimeout 90000 gives 90000.
    if (cdsTimeout > 60000) s.RequestTimeout = cdsTimeout;
    // Zero or a negative value falls back to 60000.
    if (s.RequestTimeout <= 0) s.RequestTimeout = 60000;
    s.LogEnabled = ini.ReadBool(sec, "Log", false);
    s.ScaleForm = ini.ReadInteger(sec, "Scale", 1);
    if (s.ScaleForm <= 0) s.ScaleForm = 1;
    s.CustomResolution = ini.ReadString(sec, "Resolution", QString());
    s.FullScreenMode = ini.ReadBool(sec, "FullScreen", false);
    s.DisableNet = ini.ReadBool(sec, "DisableNet", false);
    s.OnScreenKeyboardMode = ini.ReadBool(sec, "OnScreenKeyboard", false);
    // The custom keyboard is on only when the on-screen keyboard is also on.
    s.CustomKeyboardMode = s.OnScreenKeyboardMode && ini.ReadBool(sec, "CustomScreenKeyboard", false);
    s.DisableProgressDialog = ini.ReadBool(sec, "DisableProgress", false);
    s.AppFontName = ini.ReadString(sec, "FontName", QString());
    s.PortableMode = ini.ReadBool(sec, "Portable", false);
    s.UpgradeQuestion = ini.ReadBool(sec, "UpgradeQuestion", true);
    s.AppToLoad = ini.ReadString(sec, "AppToLoad", QString());
    const int scale = ini.ReadInteger(sec, "FontScale", 100);
    // A percentage: 150 gives 1.5, while 0 or a negative value gives 1.0.
    s.FontScale = scale > 0 ? scale / 100.0 : 1.0;
    s.DebugEnabled = ini.ReadBool(sec, "DebugEnabled", false);
    return s;
}

TCommandLine TCommandLine::parse(const QStringList& args)
{
    TCommandLine cl;
    if (!args.isEmpty()) {
        const QFileInfo first(args.first());
        // The first argument decides the mode. If it is not an existing file, neither startFile
        // nor appFiles is set, even when later arguments exist.
        if (first.exists() && first.isFile()) {
            if (first.suffix().compare("pelstart", Qt::CaseInsensitive) == 0) {
                // With a start file, any further arguments are not looked at for files.
                cl.startFile = first.absoluteFilePath();
            } else {
                QStringList files{first.absoluteFilePath()};
                for (int i = 1; i < args.size(); ++i) {
                    const QFileInfo fi(args[i]);
                    // Arguments that are not existing files, such as "/debug", are skipped.
                    if (fi.exists() && fi.isFile()) files << fi.absoluteFilePath();
                }
                cl.appFiles = files;
            }
        }
    }
    // Matched exactly and case-sensitively, anywhere in the list.
    cl.debug = args.contains("/debug");
    return cl;
}

TStartFile TStartFile::read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("Can not read the start file " + path.toStdString());
    const auto j = ParseJson(f.readAll());
    if (!j.is_object()) throw std::runtime_error("The start file is not a JSON object: " + path.toStdString());
    TStartFile s{JsonMemberText(j, "server"), JsonMemberText(j, "activationkey"), JsonMemberText(j, "app")};
    // "server" may be empty; only the key and the app are required.
    if (s.activationKey.isEmpty() || s.app.isEmpty())
        throw std::runtime_error("The start file lacks \"activationkey\" or \"app\": " + path.toStdString());
    return s;
}

QPoint ClampWindowPosition(QPoint stored, QSize windowSize, QRect desktop)
{
    QPoint p = stored;
    // Example: a desktop at left 0 with width 1920, a window 800 wide, and a stored x of 1500
    // gives 2300 > 1920, so x becomes 0 (not the desktop's left edge).
    if (p.x() < desktop.left() || p.x() + windowSize.width() > desktop.left() + desktop.width()) p.setX(0);
    if (p.y() < desktop.top() || p.y() + windowSize.height() > desktop.top() + desktop.height()) p.setY(0);
    return p;
}
