/*
 * Builds the program's title and version line from one version macro, so they cannot disagree.
 */
#include "messages/program.h"

QString programVersion()
{
    return QStringLiteral(TESSALINE_VERSION);
}

QString applicationTitle()
{
    return QStringLiteral("Qorvel-Tessaline ") + programVersion();
}

QString versionText()
{
    return QStringLiteral("qorvel-tessaline ") + programVersion() + QLatin1Char('\n');
}
