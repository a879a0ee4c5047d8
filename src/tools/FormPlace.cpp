#include "tools/FormPlace.h"

#include "platform/IniFile.h"

#include <QWidget>

void ReadFormPlace(QWidget& form, const TIniFile& ini, const QString& section)
{
    const QRect r = form.geometry();
    form.setGeometry(ini.ReadInteger(section, "Left", r.left()), ini.ReadInteger(section, "Top", r.top()),
                     ini.ReadInteger(section, "Width", r.width()), ini.ReadInteger(section, "Height", r.height()));
}

void WriteFormPlace(const QWidget& form, TIniFile& ini, const QString& section)
{
    const QRect r = form.geometry();
    ini.WriteInteger(section, "Left", r.left());
    ini.WriteInteger(section, "Top", r.top());
    ini.WriteInteger(section, "Width", r.width());
    ini.WriteInteger(section, "Height", r.height());
}
