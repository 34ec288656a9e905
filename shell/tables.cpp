// Prints the program's tables for the build and its checks, which read no
// C++: the bash completion is made from the forms, and the desktop entry,
// the AppStream data and the README are held to the picture types.
//
//   tessaline-tables forms        the forms' names, one a line
//   tessaline-tables media-types  each type's media types, one a line
//   tessaline-tables type-names   the types' names as messages list them

#include "forms/outputforms.h"
#include "forms/picturetype.h"

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    const char *table = argc == 2 ? argv[1] : "";
    if (std::strcmp(table, "forms") == 0) {
        for (const OutputFormRow *row = outputFormsBegin(); row != outputFormsEnd(); ++row)
            std::printf("%s\n", row->name);
    } else if (std::strcmp(table, "media-types") == 0) {
        for (const PictureType *type = pictureTypesBegin(); type != pictureTypesEnd(); ++type) {
            std::printf("image/%s\n", type->subtype);
            if (type->otherSubtype)
                std::printf("image/%s\n", type->otherSubtype);
        }
    } else if (std::strcmp(table, "type-names") == 0) {
        std::printf("%s\n", knownPictureTypeNames().toUtf8().constData());
    } else {
        std::fprintf(stderr, "usage: tessaline-tables forms|media-types|type-names\n");
        return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
