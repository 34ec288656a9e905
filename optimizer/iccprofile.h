#ifndef ICCPROFILE_H
#define ICCPROFILE_H

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Whether an ICC profile says what PNG's sRGB chunk says: a display
// profile of RGB primaries and tone curves (no lookup tables, which a
// colour manager would take instead) that match sRGB's to well within a
// level of 8 bits. Its rendering intent when it does; none otherwise, and
// for anything it cannot read.
std::optional<quint8> srgbIntentOfProfile(QByteArrayView profile);

#endif // ICCPROFILE_H
