#pragma once
// Photos of pets for the phone's photo library under the demo and
// `scripts/run`: drawn, not taken, but with what makes a picture read as a
// photo (light and shade, a blurred background, fur, grain), so a picked
// photo does not look like a broken picture.
#include <filesystem>

#include "platform/media/image.h"

// How many different photos there are.
inline constexpr int kPetPhotoCount = 4;

// Photo `which` (taken modulo kPetPhotoCount), 640 x 480 pixels.
pf::ImagePtr drawPetPhoto(int which);

// Writes the photos as IMG_0001.jpg ... into `folder` (made when missing);
// false when one could not be written.
bool writePetPhotos(const std::filesystem::path& folder);
