#ifndef SESSION_H
#define SESSION_H

#include <memory>

class QLocale;
class QTranslator;

// Called before the application object exists: the program leaves nothing
// of a run on disk but "a.htm". Qt's file dialog would keep its history in
// the user's configuration, and the graphics driver its compiled shaders in
// the user's cache.
void keepNothingOnDisk();

// Qt's own texts (the file dialog, message box buttons, context menus) in
// the language of `locale`, installed into the application; null when Qt
// has no translation for it. The program's own captions stay Chinese.
std::unique_ptr<QTranslator> installQtTranslations(const QLocale &locale);

#endif // SESSION_H
