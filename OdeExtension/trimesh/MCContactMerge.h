// The merge of several contacts into one that the trimesh extension applies to
// a sphere's contacts and the universe offers as MergeContacts.
#pragma once

#include <ode/contact.h>

// Merges the first count contacts, stride bytes apart, into the first:
// positions averaged, normals summed weighted by depth; the depth becomes the
// root of the summed normal's squared length over count and the normal is
// normalised. The geometries stay. Nothing for count below 2.
void MCMergeContactGeoms(dContactGeom* contacts, int stride, int count);
