#ifndef MENUSHAPES_H
#define MENUSHAPES_H

#include "MenuFileWriter.h"

// Menus of a shape that costs a reader dear, for tests and benchmarks; every
// node without a function block, each page with one value child.
namespace MenuShapes {

// Folders that each list the next twice, the last listing a page: 2^levels
// ways to the page, 2^(levels + 1) - 1 items.
MenuFileWriter doublingChain(int levels);

// A chain of folders from the root, each listing a page, the next folder and
// `links` nodes spread over a ring of `ring` folders that leads back to the
// root: every way out of the ring passes the path, so no ring node is written.
MenuFileWriter chainIntoRing(int chain, int ring, int links);

// A doubling chain of `levels` above folder x, which lists folder y; y lists
// a page and `links` nodes spread over a ring of folders that leads back to x
// and, with backToY, to y too. No ring node is written; each of the 2^levels
// ways down ends with the items x, y and the page.
MenuFileWriter tangle(int levels, int ring, int links, bool backToY);

} // namespace MenuShapes

#endif // MENUSHAPES_H
