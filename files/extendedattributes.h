#ifndef EXTENDEDATTRIBUTES_H
#define EXTENDEDATTRIBUTES_H

// Gives the file open as `to` exactly the extended attributes of the file
// open as `from`, its POSIX ACL (system.posix_acl_access) among them, as
// cp --preserve=all does; what `to` has and `from` lacks, such as an ACL it
// took from its folder's default one, is removed. False when any of them
// cannot be read, set or removed, as an attribute the user may not set:
// `to` is then no copy of `from` and must not take its place.
bool copyExtendedAttributes(int from, int to);

#endif // EXTENDEDATTRIBUTES_H
