#ifndef PROGRAM_H
#define PROGRAM_H

#include <QString>

// How the program names itself: its version, from the build
// (cmake/version.cmake); the title of its window and its error box,
// "Qorvel-Tessaline 1.0"; and what --version prints.
QString programVersion();
QString applicationTitle();
QString versionText();

#endif // PROGRAM_H
