/*
 * Gives the paths of the import and export settings files in the app root, and turns an operation
 * name into an INI section name. Characters a reader would misread are escaped as "%" and two hex
 * digits.
 */
#include "tools/OperationSettings.h"

#include "library/PelmoraUtilsPaths.h"

QString ImportsIniPath()
{
    return GetAppRootPath() + QStringLiteral("imports.ini");
}

QString ExportsIniPath()
{
    return GetAppRootPath() + QStringLiteral("exports.ini");
}

QString OperationSection(const QString& operationName)
{
    QString out;
    out.reserve(operationName.size());
    for (qsizetype i = 0; i < operationName.size(); ++i) {
        const QChar c = operationName.at(i);
        // Spaces at either end would be trimmed away when the file is read back.
        const bool edgeSpace = c == u' ' && (i == 0 || i == operationName.size() - 1);
        // Every escaped character is below 0x80, so two upper-case digits always suffice. For
        // example, "a/b" gives "a%2Fb" and " x" gives "%20x". Escaping "%" itself keeps a literal
        // "%2F" in a name apart from an escaped "/".
        if (c.unicode() < 0x20 || edgeSpace || c == u'%' || c == u'/' || c == u'\\' || c == u'[' || c == u']')
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}
