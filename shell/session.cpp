#include "shell/session.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

void keepNothingOnDisk()
{
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // Read by Mesa in this process and in the browser's GPU process.
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    // User-scope settings go to a folder that cannot exist, so the dialog's
    // history stays in memory; it reads none from other programs either.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

std::unique_ptr<QTranslator> installQtTranslations(const QLocale &locale)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}
