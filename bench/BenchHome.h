#pragma once
// What the benchmarks set up the same way: a home folder of their own (HOME points at it, the
// default formats), the local database opened in it, and a table column's design items.
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/FormatSettings.h"
#include "support/AppBuilder.h"

#include <QStringList>
#include <QTemporaryDir>

struct TBenchHome {
    QTemporaryDir home;
    TBenchHome()
    {
        qputenv("HOME", home.path().toUtf8());
        setFormatSettings(FormatSettings{});
    }
};

// Members of a derived fixture (its panel) go before the database closes.
struct TBenchDatabase : TBenchHome {
    TBenchDatabase() { OpenLocalDatabase(GetAppDataPath() + "QVDatabase"); }
    ~TBenchDatabase() { CloseLocalDatabase(); }
};

inline QString ColumnItems(int width, const QString& field, int x, int y = 0)
{
    return QStringList{QString::number(width), field, "0", "", "", QString::number(x), QString::number(y), "", "20",
                       "0", "10", "0", "", "12", "", "", "1"}
        .join(QChar(11));
}
