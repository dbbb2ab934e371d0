// Writes the font farm the program reads at start (see font_selection.h): run by the
// build into the build tree and by the package's configuration on the installed system.
#include "host/font_selection.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <farm folder>\n", argv[0]);
        return 2;
    }
    std::string why;
    if (!zarn::host::buildFontFarm(argv[1], &why)) {
        // The caller decides whether that matters: without a farm the program filters
        // the system's fonts, only more slowly.
        std::fprintf(stderr, "%s: the font farm %s was not written: %s\n", argv[0], argv[1], why.c_str());
        return 1;
    }
    return 0;
}
