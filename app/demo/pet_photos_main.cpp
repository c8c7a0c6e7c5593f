// pemo_pet_photos FOLDER: writes the drawn pet photos into FOLDER, an album
// of the phone's photo library.
#include <cstdio>

#include "app/demo/pet_photos.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: pemo_pet_photos FOLDER\n", stderr);
        return 2;
    }
    if (!writePetPhotos(argv[1])) {
        std::fprintf(stderr, "pemo_pet_photos: could not write the photos into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
