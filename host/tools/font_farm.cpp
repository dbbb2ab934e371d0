// Build step: writes the font farm the program reads at start (see font_selection.h).
#include "host/font_selection.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <farm folder>\n", argv[0]);
        return 2;
    }
    if (!zarn::host::buildFontFarm(argv[1])) {
        // Not fatal for the build: without a farm the program filters the system fonts.
        std::fprintf(stderr, "font farm not written; the program will read the system fonts\n");
        return 0;
    }
    return 0;
}
